#pragma once
// 3MF packages: a ZIP container of XML model parts, read with our own container and tag reading
// (only inflation is zlib's) into one flat mesh in millimetres. Objects, components and build
// items are placed by their 3 × 4 transforms; materials, colours and metadata are ignored.
// Encrypted entries and split archives are refused by name.
//
// Everything stays in memory within fixed limits, each charged as it is read and refused at the
// first one past it, so memory beside the package's bytes is bounded however hostile the package:
// the unpacked text of one part at a time (all parts within the unpack budget, 537 MB), what the
// parts store (at most 200,000 objects of about 150 bytes, 5,000,000 vertices of 24, 5,000,000
// triangles of 12 and 200,000 components of 168: about 245 MB, beside the ids and paths they copy,
// never more than the text) and the placed triangles (5,000,000 of 48 bytes, 240 MB). That is about
// 1.0 GB at worst, a little more for the moment the longest list doubles its room. A package that
// lists components by the million is refused long before: 60 objects of 150,000 components each
// (550 KB deflated, 225 MB of text) stop at the 200,001st component with about 250 MB resident,
// nearly all of it the text (`three_mf_bench` prints the peak).
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/mesh.h"

namespace quorvex::mesh {

// The declared unpacked sizes of all entries one load opens may add up to this many bytes.
inline constexpr std::uint64_t three_mf_unpack_budget = 536'870'912;
// The most triangles a package may store and the most it may place; the reader stops as soon as
// it passes either.
inline constexpr std::uint64_t max_3mf_triangles = 5'000'000;
// The most objects one load places (build items and components together), and the most
// components one object may list.
inline constexpr std::uint64_t max_3mf_placements = 200'000;
inline constexpr std::uint64_t max_3mf_components = 200'000;
// What the model parts of one load may store in all, placed or not. Every stored object and
// component is one placement when used, so no package that could be placed passes these; and a
// mesh whose triangles share their edges has at most about as many vertices as triangles.
inline constexpr std::uint64_t max_3mf_objects = max_3mf_placements;
inline constexpr std::uint64_t max_3mf_listed_components = max_3mf_placements;
inline constexpr std::uint64_t max_3mf_vertices = 5'000'000;
// Components nested deeper than this (build items are depth 0) are taken for a cycle.
inline constexpr int max_3mf_depth = 16;

// The triangles of every build item in order, each object's own triangles before its components
// (depth first), corners in millimetres with zero normals; a mirroring placement keeps faces
// outward by swapping the last two corners. Fails on the first fault with its detail; nothing
// partial is returned. Works on the bytes alone: no file is opened.
MeshRead<Mesh> read_3mf(std::string_view bytes);

// One tag of an XML text, as the model and relationship parts are read: no tree, no text nodes.
struct XmlAttribute {
    std::string_view name;   // as written, prefix included
    std::string_view value;  // with the five predefined entities decoded
};
struct XmlTag {
    std::string_view name;  // after the last ":"
    bool closing = false;
    // The text after the name, where the attributes are. They are read when asked for, never
    // listed: a tag of millions of attributes costs no memory beyond its text.
    std::string_view attribute_text;
    // Values that needed decoding live here (a deque: earlier ones never move).
    mutable std::deque<std::string> decoded;

    // The first attribute whose name after its last ":" is `local_name`, or nothing.
    std::optional<XmlAttribute> attribute(std::string_view local_name) const;
    // Each attribute in order until `visit` answers false; a value is decoded only when
    // `wanted(name)` says so (it is empty otherwise).
    template <typename Wanted, typename Visit>
    void for_each_attribute(Wanted&& wanted, Visit&& visit) const;
};

// The next tag at or after byte `pos` of `text`, skipping comments, declarations and processing
// instructions; `pos` moves past it. False at the end of the text. `tag` is reused between calls,
// and its views point into `text` or into the tag itself.
bool next_xml_tag(std::string_view text, std::size_t& pos, XmlTag& tag);

namespace detail {
// One attribute of `text` from byte `at`: false at the end, or where the rules stop reading (no
// "=", or a value that does not open with a quote or never closes). `at` moves past it.
bool next_xml_attribute(std::string_view text, std::size_t& at, std::string_view& name,
                        std::string_view& raw_value);
std::string_view decode_xml_value(std::string_view raw, std::deque<std::string>& storage);
}  // namespace detail

template <typename Wanted, typename Visit>
void XmlTag::for_each_attribute(Wanted&& wanted, Visit&& visit) const {
    std::size_t at = 0;
    std::string_view name, raw;
    while (detail::next_xml_attribute(attribute_text, at, name, raw)) {
        const std::string_view value =
            wanted(name) ? detail::decode_xml_value(raw, decoded) : std::string_view();
        if (!visit(XmlAttribute{name, value})) return;
    }
}

}  // namespace quorvex::mesh
