#pragma once
// Packing and dumping of .AIS files: a configuration tree in a readable text form, with its
// raw-data blocks in separate files, to and from the binary layout the AI library reads.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace AisTool {

// Longest text the file's 128-byte fields hold.
constexpr std::size_t kMaxText = 127;
// Deepest element nesting and most raw-data references the library accepts.
constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kMaxBlocks = 127;

using Bytes = std::vector<unsigned char>;

struct TreeNode {
    enum class Kind { Element, Parameter, RawData };
    Kind kind = Kind::Element;
    std::string tag;   // element type, or parameter key
    std::string name;  // element name
    std::string value; // parameter value, or the block file of a raw-data node
    std::vector<TreeNode> children;
};

// Text form: one node, element "Tag Name { ... }", parameter "Key = Value", raw data
// "RawData = file". On failure error names the line.
bool ParseTreeText(const std::string& text, TreeNode& root, std::string& error);
std::string FormatTreeText(const TreeNode& root);

// Gives the bytes of a block file named by a "RawData" node.
using BlockLoader = std::function<bool(const std::string& file, Bytes& bytes, std::string& error)>;

// The .AIS bytes of a tree: header, tree chunks, then one block chunk per "RawData" node in
// depth-first order, loaded through load.
bool PackAis(const TreeNode& root, const BlockLoader& load, Bytes& out, std::string& error);

struct AisContents {
    TreeNode root;             // "RawData" nodes name their blocks BlockFileName(i)
    std::vector<Bytes> blocks; // in file order
    // False when packing the contents again would not give the same bytes (stamps, lengths,
    // bytes after a text's zero, trailing data); the text form keeps none of those.
    bool canonical = false;
};

// Reads .AIS bytes; fails on anything the text form cannot hold or the library refuses.
bool ReadAis(const Bytes& file, AisContents& contents, std::string& error);
std::string BlockFileName(std::size_t index);

// File front ends: block files are found relative to the tree file's folder; dump writes
// the blocks into blocksDir when it is not empty.
bool PackFile(const std::string& treePath, const std::string& outPath, std::string& error);
bool DumpFile(const std::string& aisPath, const std::string& blocksDir, std::string& text,
              std::string& warning, std::string& error);

std::string HelpText();
// The command line of aistool; returns the exit status.
int RunAistool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace AisTool
