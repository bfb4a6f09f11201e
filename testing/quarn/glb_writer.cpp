/*
 * Builds a binary glTF file in memory from a list of boxes. box_geometry turns each box into 24
 * corner positions, their normals and 36 uint16 indices. build_glb packs those arrays as raw bytes
 * into one shared BIN buffer, each array behind its own 4-byte-aligned buffer view and accessor,
 * and adds one material, mesh and node per box. The JSON description is then padded and framed
 * with the BIN bytes under the 12-byte header and two chunk headers.
 */
#include "glb_writer.hpp"

#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

namespace quarn {

namespace {

constexpr std::uint32_t k_magic_gltf = 0x46546C67;  // "glTF"
constexpr std::uint32_t k_chunk_json = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t k_chunk_bin = 0x004E4942;   // "BIN\0"
constexpr int k_float = 5126;
constexpr int k_unsigned_short = 5123;
constexpr int k_array_buffer = 34962;
constexpr int k_element_array_buffer = 34963;

// Writes the value least significant byte first, the little-endian order the GLB header and chunk
// headers use; for example 2 becomes the bytes 02 00 00 00.
void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Copies the vector's in-memory bytes as they are, so the buffer takes the host's byte order; a
// float vector of 72 values gives 288 bytes.
template <typename T>
void put_raw(std::string& out, const std::vector<T>& values) {
  const auto* bytes = reinterpret_cast<const char*>(values.data());
  out.append(bytes, values.size() * sizeof(T));
}

// Flat arrays: three floats per vertex in positions and normals, and three indices per triangle.
struct BoxGeometry {
  std::vector<float> positions;
  std::vector<float> normals;
  std::vector<std::uint16_t> indices;
};

// Six faces of four corners each, so every face keeps its own normal.
BoxGeometry box_geometry(const Box& box) {
  BoxGeometry g;
  // Half extents, so a corner sign of plus or minus 1 in the face table lands on center plus or
  // minus half the size; for the base slab (size 3, 0.2, 3) x runs from -1.5 to 1.5.
  const float hx = box.size[0] / 2, hy = box.size[1] / 2, hz = box.size[2] / 2;
  const float cx = box.center[0], cy = box.center[1], cz = box.center[2];
  struct Face {
    float n[3];
    float corners[4][3];
  };
  // Each row holds a face normal and its four corners as unit signs, ordered round the face so the
  // two triangles 0-1-2 and 0-2-3 cover it.
  const Face faces[6] = {
      {{1, 0, 0}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
      {{-1, 0, 0}, {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}}},
      {{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
      {{0, -1, 0}, {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}},
      {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
      {{0, 0, -1}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}},
  };
  for (const auto& face : faces) {
    // Index of the face's first vertex: 0, 4, 8 and so on up to 20, since each face adds four
    // vertices before the next one starts.
    const auto base = static_cast<std::uint16_t>(g.positions.size() / 3);
    for (const auto& c : face.corners) {
      g.positions.insert(g.positions.end(), {cx + c[0] * hx, cy + c[1] * hy, cz + c[2] * hz});
      g.normals.insert(g.normals.end(), {face.n[0], face.n[1], face.n[2]});
    }
    // Counter-clockwise seen from outside.
    g.indices.insert(g.indices.end(), {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                                       base, static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 3)});
  }
  return g;
}

}  // namespace

// Every glTF index (buffer view, accessor, material, mesh, node) is its array's size minus one
// just after a push_back, so the order of the pushes fixes every reference between them.
std::string build_glb(const std::vector<Box>& boxes) {
  using nlohmann::ordered_json;
  std::string bin;
  ordered_json buffer_views = ordered_json::array();
  ordered_json accessors = ordered_json::array();
  ordered_json meshes = ordered_json::array();
  ordered_json materials = ordered_json::array();
  ordered_json nodes = ordered_json::array();
  ordered_json scene_nodes = ordered_json::array();

  // Records a view at the current end of bin, then pads bin with zero bytes to a multiple of 4 so
  // the next view starts aligned; 72 index bytes need no padding, 6 bytes would get 2. Returns the
  // new view's index.
  auto add_view = [&](const std::string& bytes, int target) {
    buffer_views.push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}, {"target", target}});
    bin += bytes;
    while (bin.size() % 4 != 0) bin.push_back('\0');
    return buffer_views.size() - 1;
  };

  for (const auto& box : boxes) {
    const auto g = box_geometry(box);
    std::string positions, normals, indices;
    put_raw(positions, g.positions);
    put_raw(normals, g.normals);
    put_raw(indices, g.indices);
    // Half extents again, for the position accessor's min and max, which bound every corner
    // box_geometry produced for this box.
    const float hx = box.size[0] / 2, hy = box.size[1] / 2, hz = box.size[2] / 2;

    accessors.push_back({{"bufferView", add_view(positions, k_array_buffer)},
                         {"componentType", k_float},
                         {"count", g.positions.size() / 3},
                         {"type", "VEC3"},
                         {"min", {box.center[0] - hx, box.center[1] - hy, box.center[2] - hz}},
                         {"max", {box.center[0] + hx, box.center[1] + hy, box.center[2] + hz}}});
    const auto position_accessor = accessors.size() - 1;
    accessors.push_back({{"bufferView", add_view(normals, k_array_buffer)},
                         {"componentType", k_float},
                         {"count", g.normals.size() / 3},
                         {"type", "VEC3"}});
    const auto normal_accessor = accessors.size() - 1;
    accessors.push_back({{"bufferView", add_view(indices, k_element_array_buffer)},
                         {"componentType", k_unsigned_short},
                         {"count", g.indices.size()},
                         {"type", "SCALAR"}});
    const auto index_accessor = accessors.size() - 1;

    // Opaque base colour from the box's RGB with alpha 1, no metal and one fixed roughness.
    materials.push_back({{"name", box.name},
                         {"pbrMetallicRoughness",
                          {{"baseColorFactor", {box.color[0], box.color[1], box.color[2], 1.0}},
                           {"metallicFactor", 0.0},
                           {"roughnessFactor", 0.8}}}});
    // One primitive per mesh, referring to the three accessors just pushed and to the material
    // pushed last.
    meshes.push_back({{"name", box.name},
                      {"primitives",
                       {{{"attributes", {{"POSITION", position_accessor}, {"NORMAL", normal_accessor}}},
                         {"indices", index_accessor},
                         {"material", materials.size() - 1}}}}});
    nodes.push_back({{"name", box.name}, {"mesh", meshes.size() - 1}});
    // Every node is listed as a root of the single scene.
    scene_nodes.push_back(nodes.size() - 1);
  }

  // Buffer 0 has no uri, so it refers to the GLB's BIN chunk, and its byteLength counts the
  // padding bin already carries.
  ordered_json gltf = {
      {"asset", {{"version", "2.0"}, {"generator", "Quarn stand-in"}}},
      {"scene", 0},
      {"scenes", {{{"name", "Scene"}, {"nodes", scene_nodes}}}},
      {"nodes", nodes},
      {"meshes", meshes},
      {"materials", materials},
      {"accessors", accessors},
      {"bufferViews", buffer_views},
      {"buffers", {{{"byteLength", bin.size()}}}},
  };
  // The JSON is padded with spaces rather than zeros, so it stays valid JSON and the BIN chunk
  // header that follows starts on a multiple of 4.
  std::string json = gltf.dump();
  while (json.size() % 4 != 0) json.push_back(' ');

  std::string out;
  // Header, two chunk headers and both padded chunk bodies; a 1000-byte JSON and the 2592 BIN
  // bytes of four boxes give 12 + 8 + 1000 + 8 + 2592 = 3620.
  const auto total = 12 + 8 + json.size() + 8 + bin.size();
  put_u32(out, k_magic_gltf);
  put_u32(out, 2);
  put_u32(out, static_cast<std::uint32_t>(total));
  // A chunk's length field counts only its body, not its own 8-byte header.
  put_u32(out, static_cast<std::uint32_t>(json.size()));
  put_u32(out, k_chunk_json);
  out += json;
  put_u32(out, static_cast<std::uint32_t>(bin.size()));
  put_u32(out, k_chunk_bin);
  out += bin;
  return out;
}

}  // namespace quarn
