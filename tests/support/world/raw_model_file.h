#pragma once
// A second writer of model files, byte by byte from the format's layout. It shares no code
// with model_writer.h (nor its byte writer), so a misreading of the format common to that
// writer and the reader shows against the files written here.
//
// The files are one small model in several damaged forms. The sound form: version 12,
// nodes "root" > "spine" > "head" (bind translations y = 0, 10, 20); a piece "body" of six
// vertices in the plane z = 0 (vertex i at x = 4 (i % 2), y = 10 (i / 2), weighted 1.0 to node
// i / 2) with four triangles (0 1 2) (1 3 2) (2 3 4) (3 5 4) facing +z; a piece "cap" of three
// vertices with one triangle lying on body triangle 0 and facing -z (so two of the five
// triangles are back to back); an animation "Idle" of two keyframes; a socket "Tip" on "head".
// Sections in the order Pieces, Nodes, Animation, Sockets.
#include <string>

namespace drev::test {

enum class RawModelForm {
  kSound,
  kNodesBeforePieces,      // Nodes, Pieces, Animation, Sockets: the chain starts at "Pieces"
  kWeightsOnMissingNodes,  // body vertex 3: {node 1: 0.5, node 7: 0.5}; vertex 5 on node 3 (= node count)
  kZeroWeightTails,        // every vertex padded to 4 weights with weight 0.0 on node 65535
  kTriangleIndexOutOfRange,  // body triangle 1 is (1 3 9)
  kWeightCount0,           // body vertex 4 declares 0 weights
  kWeightCount11,          // body vertex 4 declares 11 weights
  kCutInsideNodes,         // the file ends 10 bytes into node "head"
  kVersion13,              // refused
};

// The file's bytes.
std::string WriteRawModelFile(RawModelForm form);

}  // namespace drev::test
