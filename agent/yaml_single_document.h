#pragma once

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Aliases make a YAML tree a graph. One that loops back on itself, or that unfolds into far more
// nodes than any dashboard has, would make every later walk of the tree (and a write, which spells
// each alias out in full) run out of stack or memory.
inline constexpr std::size_t maxUnfoldedYamlNodes = 1'000'000;

// The tree of a YAML stream that holds one document, read in a single pass: the same nodes, tags,
// styles and shared aliases as YAML::Load gives. Nothing (an invalid node) for an empty stream.
// std::nullopt when a second document follows (a rewrite would drop it), or when an alias loops
// back onto a collection that holds it or the aliases unfold beyond maxUnfoldedYamlNodes.
// Throws YAML::Exception when the text is not YAML.
//
// With `marks`, it also says where each node sits in the text, in the order the parser met them
// (a node, then what it holds): its first byte (an anchor or a tag before it included), the first
// byte of whatever the parser met after it, and the index just past what it holds. An alias is
// one mark, whatever it refers to.
struct YamlMark
{
    std::size_t start = 0;
    std::size_t after = 0;
    std::uint32_t next = 0;
    bool alias = false;
};
using YamlMarks = std::vector<YamlMark>;

std::optional<YAML::Node> readSingleDocument(const std::string &text, YamlMarks *marks = nullptr);
