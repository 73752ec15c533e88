// A package written by lib3mf, an outside 3MF writer with its own content types, relationships
// and namespaces, loads as the triangles it was given: cube objects placed by build items and by
// a components object, in inches. lib3mf only writes here; the reader never links it.
#ifdef QUORVEX_HAVE_LIB3MF
#include <Model/COM/NMR_DLLInterfaces.h>

#include <vector>

#include <zip.h>

#include <gtest/gtest.h>

#include "mesh/three_mf.h"
#include "testing/mesh_fixtures.h"
#include "testing/zip_package.h"

namespace quorvex::mesh {
namespace {

// Owns one lib3mf object.
struct Lib3mfHandle {
    NMR::PLib3MFBase* p = nullptr;
    ~Lib3mfHandle() {
        if (p != nullptr) NMR::lib3mf_release(p);
    }
};

// The same entries, with their names and contents, in a package libzip writes without ZIP64
// (lib3mf writes ZIP64 records for every package).
std::string repacked(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) return {};
    std::vector<testing::ZipPart> parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        std::string content(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, content.data(), stat.size);
        zip_fclose(file);
        parts.push_back({stat.name, content});
    }
    zip_close(archive);
    return testing::zip_package(parts);
}

// lib3mf's transform: three rows of four, the fourth column the translation.
NMR::MODELTRANSFORM shifted(float x, float y, float z) {
    NMR::MODELTRANSFORM t{};
    t.m_fFields[0][0] = t.m_fFields[1][1] = t.m_fFields[2][2] = 1;
    t.m_fFields[0][3] = x;
    t.m_fFields[1][3] = y;
    t.m_fFields[2][3] = z;
    return t;
}

TEST(ThreeMfOutsideWriter, ALib3mfPackageLoadsAsTheSameTriangles) {
    Lib3mfHandle model, mesh_object, components, item1, item2, component, writer;
    ASSERT_EQ(NMR::lib3mf_createmodel(&model.p), LIB3MF_OK);
    ASSERT_EQ(NMR::lib3mf_model_setunit(model.p, NMR::MODELUNIT_INCH), LIB3MF_OK);
    ASSERT_EQ(NMR::lib3mf_model_addmeshobject(model.p, &mesh_object.p), LIB3MF_OK);
    // The cube's corners as a vertex table, its triangles by index: (i, j, k) of the fixture.
    const Mesh cube = fixtures::cube(1);
    std::vector<NMR::MODELMESHVERTEX> vertices;
    std::vector<NMR::MODELMESHTRIANGLE> triangles;
    for (const Triangle& t : cube) {
        NMR::MODELMESHTRIANGLE tri{};
        for (std::size_t c = 0; c < 3; ++c) {
            tri.m_nIndices[c] = static_cast<DWORD>(vertices.size());
            vertices.push_back(NMR::MODELMESHVERTEX{{t.vertices[c].x, t.vertices[c].y, t.vertices[c].z}});
        }
        triangles.push_back(tri);
    }
    ASSERT_EQ(NMR::lib3mf_meshobject_setgeometry(mesh_object.p, vertices.data(),
                                                 static_cast<DWORD>(vertices.size()), triangles.data(),
                                                 static_cast<DWORD>(triangles.size())),
              LIB3MF_OK);
    NMR::MODELTRANSFORM right = shifted(2, 0, 0);
    ASSERT_EQ(NMR::lib3mf_model_addbuilditem(model.p, mesh_object.p, &right, &item1.p), LIB3MF_OK);
    ASSERT_EQ(NMR::lib3mf_model_addcomponentsobject(model.p, &components.p), LIB3MF_OK);
    NMR::MODELTRANSFORM up = shifted(0, 0, 3);
    ASSERT_EQ(NMR::lib3mf_componentsobject_addcomponent(components.p, mesh_object.p, &up, &component.p),
              LIB3MF_OK);
    ASSERT_EQ(NMR::lib3mf_model_addbuilditem(model.p, components.p, nullptr, &item2.p), LIB3MF_OK);
    ASSERT_EQ(NMR::lib3mf_model_querywriter(model.p, "3mf", &writer.p), LIB3MF_OK);
    ULONG64 size = 0;
    ASSERT_EQ(NMR::lib3mf_writer_getstreamsize(writer.p, &size), LIB3MF_OK);
    std::string bytes(size, '\0');
    ASSERT_EQ(NMR::lib3mf_writer_writetobuffer(writer.p, reinterpret_cast<BYTE*>(bytes.data()), size),
              LIB3MF_OK);

    const auto read = read_3mf(bytes);
    ASSERT_TRUE(read) << read.error().text();
    const auto plain = read_3mf(repacked(bytes));
    ASSERT_TRUE(plain) << plain.error().text();
    ASSERT_EQ(read->size(), plain->size());
    for (std::size_t i = 0; i < read->size(); ++i) EXPECT_EQ((*read)[i].vertices, (*plain)[i].vertices) << i;
    ASSERT_EQ(read->size(), 24U);
    auto inches = [](float v, float shift) { return static_cast<float>((double{v} + shift) * 25.4); };
    for (std::size_t i = 0; i < 24; ++i) {
        const Triangle& source = cube[i % 12];
        for (std::size_t c = 0; c < 3; ++c) {
            const Vec3& v = source.vertices[c];
            const Vec3 expected = i < 12 ? Vec3{inches(v.x, 2), inches(v.y, 0), inches(v.z, 0)}
                                         : Vec3{inches(v.x, 0), inches(v.y, 0), inches(v.z, 3)};
            EXPECT_EQ((*read)[i].vertices[c], expected) << i << " " << c;
        }
    }
}

}  // namespace
}  // namespace quorvex::mesh
#endif
