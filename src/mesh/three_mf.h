#pragma once
// 3MF packages: a ZIP container of XML model parts, read with our own container and tag reading
// (only inflation is zlib's) into one flat mesh in millimetres. Objects, components and build
// items are placed by their 3 × 4 transforms; materials, colours and metadata are ignored.
// Everything stays in memory within fixed limits, so a hostile package costs at most the unpack
// budget and the triangle cap.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/mesh.h"

namespace quorvex::mesh {

// The declared unpacked sizes of all entries one load opens may add up to this many bytes.
inline constexpr std::uint64_t three_mf_unpack_budget = 536'870'912;
// The most triangles a package may place; the reader stops as soon as it passes them.
inline constexpr std::uint64_t max_3mf_triangles = 5'000'000;
// The most objects one load places (build items and components together), and the most
// components one object may list.
inline constexpr std::uint64_t max_3mf_placements = 200'000;
inline constexpr std::uint64_t max_3mf_components = 200'000;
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
    std::vector<XmlAttribute> attributes;
    // Values that needed decoding live here (a deque: earlier ones never move).
    std::deque<std::string> decoded;
    // The first attribute whose name after its last ":" is `local_name`, or nothing.
    const XmlAttribute* attribute(std::string_view local_name) const;
};

// The next tag at or after byte `pos` of `text`, skipping comments, declarations and processing
// instructions; `pos` moves past it. False at the end of the text. `tag` is reused between calls,
// and its views point into `text` or into the tag itself.
bool next_xml_tag(std::string_view text, std::size_t& pos, XmlTag& tag);

}  // namespace quorvex::mesh
