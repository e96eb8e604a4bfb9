#include "agent/yaml_single_document.h"

#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// Takes the parser's events and builds nothing: only tells whether another document follows.
class DocumentCounter final : public YAML::EventHandler
{
public:
    void OnDocumentStart(const YAML::Mark &) override { }
    void OnDocumentEnd() override { }
    void OnNull(const YAML::Mark &, YAML::anchor_t) override { }
    void OnAlias(const YAML::Mark &, YAML::anchor_t) override { }
    void OnScalar(const YAML::Mark &, const std::string &, YAML::anchor_t, const std::string &) override { }
    void OnSequenceStart(const YAML::Mark &, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override { }
    void OnSequenceEnd() override { }
    void OnMapStart(const YAML::Mark &, const std::string &, YAML::anchor_t, YAML::EmitterStyle::value) override { }
    void OnMapEnd() override { }
};

// Builds the tree of one document from the parser's events, as YAML::Load does (the same nodes,
// tags, styles and shared aliases), and counts on the way how many nodes it unfolds into, so the
// file is read once. yaml-cpp keeps its own builder private.
//
// A collection is hung into its parent when it starts, not when it ends: every node then joins
// the root's node store once, instead of once per level as finished subtrees are merged upwards.
class TreeBuilder final : public YAML::EventHandler
{
public:
    explicit TreeBuilder(YamlMarks *marks, std::size_t size)
        : _marks(marks)
        , _size(size)
    {
    }

    YAML::Node root() const { return _root.value_or(YAML::Node()); }
    // False when an alias loops back onto a collection that contains it, or the aliases unfold
    // into more than maxUnfoldedYamlNodes nodes.
    bool unfoldsSafely() const { return !_loops && _frames.empty() && _rootUnfolded <= maxUnfoldedYamlNodes; }

    void OnDocumentStart(const YAML::Mark &) override { }
    void OnDocumentEnd() override { _reached(_size); }

    void OnNull(const YAML::Mark &mark, YAML::anchor_t anchor) override
    {
        _markLeaf(mark, false);
        _leaf(YAML::Node(YAML::NodeType::Null), anchor);
    }

    void OnScalar(const YAML::Mark &mark, const std::string &tag, YAML::anchor_t anchor, const std::string &value) override
    {
        _markLeaf(mark, false);
        YAML::Node node(value);
        node.SetTag(tag);
        _leaf(node, anchor);
    }

    void OnAlias(const YAML::Mark &mark, YAML::anchor_t anchor) override
    {
        _markLeaf(mark, true);
        // The parser refuses an alias to an anchor it has not seen, so the index is known.
        const Anchored &target = _anchors.at(anchor - 1);
        if (target.open)
            _loops = true; // its collection is still being read: it contains this alias
        _attach(target.node);
        _finished(target.unfolded);
    }

    void OnSequenceStart(const YAML::Mark &mark, const std::string &tag, YAML::anchor_t anchor,
        YAML::EmitterStyle::value style) override
    {
        _markOpen(mark);
        _open(YAML::NodeType::Sequence, tag, anchor, style);
    }
    void OnSequenceEnd() override { _markClose(); _close(); }

    void OnMapStart(const YAML::Mark &mark, const std::string &tag, YAML::anchor_t anchor,
        YAML::EmitterStyle::value style) override
    {
        _markOpen(mark);
        _open(YAML::NodeType::Map, tag, anchor, style);
    }
    void OnMapEnd() override { _markClose(); _close(); }

private:
    struct Frame
    {
        YAML::Node node;
        std::size_t unfolded = 1; // itself and what it holds so far
        YAML::anchor_t anchor = YAML::NullAnchor;
        std::optional<YAML::Node> key; // a map's key waiting for its value
    };
    struct Anchored
    {
        YAML::Node node;
        std::size_t unfolded = 0;
        bool open = false; // a collection still being read
    };

    // Every node finished since the last event ends before this one's first byte.
    void _reached(std::size_t position)
    {
        for (const std::uint32_t index : _ended)
            (*_marks)[index].after = position;
        _ended.clear();
    }

    void _markLeaf(const YAML::Mark &mark, bool alias)
    {
        if (!_marks)
            return;
        const auto position = std::size_t(std::max(mark.pos, 0));
        _reached(position);
        const auto index = std::uint32_t(_marks->size());
        _marks->push_back({ position, position, index + 1, alias });
        _ended.push_back(index);
    }

    void _markOpen(const YAML::Mark &mark)
    {
        if (!_marks)
            return;
        const auto position = std::size_t(std::max(mark.pos, 0));
        _reached(position);
        _openMarks.push_back(std::uint32_t(_marks->size()));
        _marks->push_back({ position, position, 0, false });
    }

    void _markClose()
    {
        if (!_marks || _openMarks.empty())
            return;
        const std::uint32_t index = _openMarks.back();
        _openMarks.pop_back();
        (*_marks)[index].next = std::uint32_t(_marks->size());
        _ended.push_back(index);
    }

    static std::size_t cappedSum(std::size_t a, std::size_t b)
    {
        return std::min(a + b, maxUnfoldedYamlNodes + 1);
    }

    void _register(YAML::anchor_t anchor, const YAML::Node &node, std::size_t unfolded, bool open)
    {
        if (anchor == YAML::NullAnchor)
            return;
        // The parser numbers anchors from one, in the order they appear.
        if (anchor != _anchors.size() + 1)
            throw YAML::Exception(YAML::Mark::null_mark(), "unexpected anchor");
        _anchors.push_back({ node, unfolded, open });
    }

    // Puts `node` in the open collection: the next element of a sequence, or a map's key, or the
    // value that goes with the key before it.
    void _attach(const YAML::Node &node)
    {
        if (_frames.empty()) {
            _root.emplace(node);
            return;
        }
        Frame &parent = _frames.back();
        if (parent.node.IsSequence()) {
            parent.node.push_back(node);
        } else if (!parent.key) {
            parent.key.emplace(node);
        } else {
            parent.node.force_insert(*parent.key, node);
            parent.key.reset();
        }
    }

    void _finished(std::size_t unfolded)
    {
        if (_frames.empty())
            _rootUnfolded = unfolded;
        else
            _frames.back().unfolded = cappedSum(_frames.back().unfolded, unfolded);
    }

    void _leaf(const YAML::Node &node, YAML::anchor_t anchor)
    {
        _register(anchor, node, 1, false);
        _attach(node);
        _finished(1);
    }

    void _open(YAML::NodeType::value type, const std::string &tag, YAML::anchor_t anchor,
        YAML::EmitterStyle::value style)
    {
        YAML::Node node(type);
        node.SetTag(tag);
        node.SetStyle(style);
        _attach(node);
        _register(anchor, node, 0, true);
        _frames.push_back({ node, 1, anchor, std::nullopt });
    }

    void _close()
    {
        const Frame frame = std::move(_frames.back());
        _frames.pop_back();
        if (frame.anchor != YAML::NullAnchor) {
            Anchored &anchored = _anchors[frame.anchor - 1];
            anchored.unfolded = frame.unfolded;
            anchored.open = false;
        }
        _finished(frame.unfolded);
    }

    // Held in optionals because assigning to a YAML::Node that already has a node does not rebind
    // the handle: it makes that node share the other's contents.
    YamlMarks *_marks;
    std::size_t _size;
    std::vector<std::uint32_t> _openMarks;
    std::vector<std::uint32_t> _ended;
    std::optional<YAML::Node> _root;
    std::vector<Frame> _frames;
    std::vector<Anchored> _anchors;
    std::size_t _rootUnfolded = 0;
    bool _loops = false;
};

} // namespace

std::optional<YAML::Node> readSingleDocument(const std::string &text, YamlMarks *marks)
{
    if (marks)
        marks->clear();
    std::istringstream stream(text);
    YAML::Parser parser(stream);
    TreeBuilder builder(marks, text.size());
    if (!parser.HandleNextDocument(builder))
        return YAML::Node(); // an empty stream, or comments only
    // Stop at the second document: on some malformed input (",:" is enough) yaml-cpp 0.7 reports
    // one empty document after another for ever.
    DocumentCounter rest;
    if (parser.HandleNextDocument(rest) || !builder.unfoldsSafely())
        return std::nullopt;
    return builder.root();
}
