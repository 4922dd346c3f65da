#pragma once
// Our file formats for models, worlds and textures, in the engine's chunk stream (12-byte
// headers: type, payload length, version stamp; every word little-endian).
//
// Every reader takes the payload of a chunk whose header has been read (FindStreamChunk finds
// it). Every count and size is checked against the enclosing chunk before anything is
// allocated; a malformed payload gives null and leaves nothing behind. Texture names of
// materials are resolved through ReadTexture (the current dictionary, then the image path); a
// texture that is not found leaves the material untextured.
//
// Layouts (u32 and f32 little-endian; "string" is a u32 length then that many bytes; V3 is three
// f32; a matrix is its rows right, up, at, pos as four V3):
//
//   Clump (ChunkClump)        children, in this order: one FrameList, any Hierarchy, any
//                             Geometry (indexed in order), any Atomic
//   FrameList                 u32 count (>= 1); per frame: matrix, i32 parent (-1 for frame 0,
//                             else an earlier frame), i32 node id
//   Hierarchy                 u32 frame index, u32 node count, node count x i32 node id
//   Atomic                    u32 frame index, u32 geometry index, u32 flags (1 visible)
//   Geometry                  u32 flags, u32 vertex count, u32 triangle count, u32 material
//                             count, bounding sphere (V3 centre, f32 radius); positions (V3 per
//                             vertex); normals (V3 per vertex) when flags has GeometryNormals;
//                             uvs (2 x f32 per vertex) when GeometryTextured; colours (4 bytes
//                             r, g, b, a per vertex) when GeometryPrelit; per triangle 3 x u32
//                             vertex index and u32 material index; then the Material children;
//                             then an optional Skin child
//   Material                  4 bytes colour r, g, b, a; f32 ambient, specular, diffuse;
//                             string texture name (empty: none)
//   Skin                      u32 bone count (1..256); per vertex 4 bytes bone index (below
//                             the bone count); per vertex 4 x f32 weight; per bone a matrix
//                             (the inverse bind matrix)
//   TexDictionary             u32 count, then that many Texture children
//   Texture                   string name, u32 width, u32 height, u32 filter, u32 address u,
//                             u32 address v, width x height x 4 bytes RGBA, top row first
//   World                     bounding sphere, u32 sector count, then that many Geometry
//                             children (world space)

#include "platform/engine/scene/Scene.h"
#include "platform/engine/stream/Stream.h"

#include <cstdint>

namespace Engine {

enum ChunkType : uint32_t {
    ChunkClump = 0x10,
    ChunkFrameList = 0x7101,
    ChunkHierarchy = 0x7102,
    ChunkGeometry = 0x7103,
    ChunkMaterial = 0x7104,
    ChunkSkin = 0x7105,
    ChunkAtomic = 0x7106,
    ChunkTexDictionary = 0x7110,
    ChunkTexture = 0x7111,
    ChunkWorld = 0x7120,
    ChunkSpline = 0x7130,
};

// Reads top-level chunk headers, skipping the payload of every chunk of another type, until one
// of the given type: true with its payload length and header version, the stream positioned
// at its payload. False at the end of the stream or on a short chunk.
bool FindStreamChunk(Stream* stream, uint32_t type, uint32_t* length, uint32_t* version);

// Readers of a chunk payload of the given length.
Clump* ReadClumpFromStream(Stream* stream, uint32_t length);
World* ReadWorldFromStream(Stream* stream, uint32_t length);
TexDictionary* ReadTexDictionaryFromStream(Stream* stream, uint32_t length);
// The same for the chunk that the last FindStreamChunk on this stream found (its length is
// kept with the stream until a payload is read from it); null when that call found no chunk of
// this kind or the chunk was read already.
Clump* ReadClumpFromStream(Stream* stream);
World* ReadWorldFromStream(Stream* stream);
TexDictionary* ReadTexDictionaryFromStream(Stream* stream);

// Writers of a whole chunk, header included. False when the object cannot be written (an
// atomic whose frame is not in the clump's tree, arrays that do not match the geometry's
// flags) or the stream refuses the bytes; nothing is written then.
bool WriteClumpToStream(const Clump* clump, Stream* stream);
bool WriteWorldToStream(const World* world, Stream* stream);
bool WriteTexDictionaryToStream(const TexDictionary* dictionary, Stream* stream);

// The length FindStreamChunk last found on the stream for the type, taken out of the record.
bool TakeFoundChunkLength(Stream* stream, uint32_t type, uint32_t* length);

} // namespace Engine
