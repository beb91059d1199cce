#include "playbooks/playbook_tree.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <exception>
#include <istream>
#include <streambuf>
#include <vector>

namespace mervane_lib::playbooks {

namespace {

// What the records may read a node as, one bit each.
using Readings = std::uint8_t;
constexpr Readings kFile = 1 << 0;      // the document
constexpr Readings kList = 1 << 1;      // `playbooks`
constexpr Readings kPlaybook = 1 << 2;  // an item of `playbooks`
constexpr Readings kMatch = 1 << 3;     // `match`
constexpr Readings kSteps = 1 << 4;     // `steps`
constexpr Readings kText = 1 << 5;      // a text field or a step
constexpr Readings kEventId = 1 << 6;   // `event_id`
constexpr Readings kKey = 1 << 7;       // a key of a mapping read as fields
constexpr Readings kAny = 0xff;         // an anchored node, which an alias can put anywhere
constexpr Readings kFields = kFile | kPlaybook | kMatch;

// How the items of a sequence read as `seq` are read.
Readings item_readings(Readings seq) {
  return static_cast<Readings>(((seq & kList) ? kPlaybook : 0) | ((seq & kSteps) ? kText : 0));
}

// How the value of `key` in a mapping read as `map` (fields only) is read: the keys that
// parse_playbooks_yaml looks up, and nothing else.
Readings value_readings(Readings map, std::string_view key) {
  Readings r = 0;
  if ((map & kFile) && key == "playbooks") r |= kList;
  if (map & kPlaybook) {
    if (key == "id" || key == "title" || key == "summary" || key == "severity") r |= kText;
    else if (key == "match") r |= kMatch;
    else if (key == "steps") r |= kSteps;
  }
  if (map & kMatch) {
    if (key == "kind" || key == "category" || key == "fingerprint_prefix" || key == "provider" || key == "level")
      r |= kText;
    else if (key == "event_id") r |= kEventId;
  }
  return r;
}

struct Runaway {};
struct ReadAhead {};

// The text as the parser's input, without a copy of it, given out only up to kAhead past where the
// parser last reported something (a node, an end, a document). While a token may still begin a
// key (a flow collection opened where a key may start, up to the end of the line after its match;
// after a document mark inside brackets, the rest of the text), the parser reports nothing and
// keeps every token it reads, about 230 bytes for each "[": 8 MiB of them took 1.9 GB before the
// first node came out. Held to 1 MiB, that stays near 250 MB. A real file reports something on
// every line; one written whole as a flow collection, which is held back whole, reads up to 1 MiB,
// some 75 times the built-in file.
class TextBuffer : public std::streambuf {
public:
  static constexpr std::size_t kAhead = 1u << 20;  // "1 MiB" in the error it ends a read with

  explicit TextBuffer(std::string_view text) {
    char* begin = const_cast<char*>(text.data());  // only read: a get area is never written
    end_ = begin + text.size();
    reported_ = begin;
    setg(begin, begin, limit());
  }

  // The parser reported something: it may read kAhead past what it has read so far.
  void reported() { reported_ = gptr(); }

protected:
  int_type underflow() override {
    if (gptr() == end_) return traits_type::eof();
    if (gptr() == limit()) throw ReadAhead{};
    setg(eback(), gptr(), limit());
    return traits_type::to_int_type(*gptr());
  }

private:
  char* limit() const { return static_cast<std::size_t>(end_ - reported_) > kAhead ? reported_ + kAhead : end_; }

  char* end_;
  char* reported_;
};

}  // namespace

// Builds the tree from the parser's events, in the one parse. It counts the nodes as written,
// each alias as one. A text holds at most a few nodes per byte (an empty value is written with a
// byte or two); the parser can be driven past that by some malformed texts (one starting with
// ",") into making empty nodes without end, so the build stops there. Each event tells the input
// how far the parser has come.
class PlaybookTreeBuilder : public YAML::EventHandler {
public:
  using Index = PlaybookTree::Index;
  using Kind = PlaybookTree::Kind;
  static constexpr Index kNone = PlaybookTree::kNone;
  static constexpr std::uint64_t kNodesPerByte = 4;
  static constexpr std::uint64_t kSlack = 64;

  PlaybookTreeBuilder(TextBuffer& input, std::size_t text_bytes)
      : input_(input), limit_(kNodesPerByte * text_bytes + kSlack) {}

  PlaybookTree tree;
  std::uint64_t documents = 0;

  // A second document makes the text fail whatever it holds: from there on nodes are only
  // counted.
  void OnDocumentStart(const YAML::Mark&) override {
    input_.reported();
    keeping_ = documents == 0;
  }
  void OnDocumentEnd() override {
    input_.reported();
    if (documents++ == 0 && tree.root_ == kNone) tree.root_ = make(Kind::null, YAML::Mark(), "", {});
  }
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { add(Kind::null, mark, "", anchor, {}); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    count();
    if (!keeping_) return;
    const Index target = anchors_.at(anchor);  // the parser has already refused an alias of no anchor
    const PlaybookTree::Node& node = tree.nodes_[target];
    place(reading_here(), target, node.kind, node.is_scalar() ? tree.scalar(node) : std::string_view());
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    add(Kind::scalar, mark, tag, anchor, value);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    add(Kind::sequence, mark, tag, anchor, {});
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    add(Kind::map, mark, tag, anchor, {});
  }
  void OnMapEnd() override { close(); }

private:
  // A collection whose end the parser has not reported yet.
  struct Open {
    Index node;            // kNone when not kept
    bool map;
    Readings readings;     // a sequence: how its next items are read; a mapping: as what fields
    bool at_value = false;  // a mapping: the next node is the value of the key before it
    Index key = kNone;      // that key, when the mapping keeps it
    Readings value = 0;     // how that value is read
    std::size_t first_child = 0;  // where its children start in pending_
  };

  void count() {
    input_.reported();
    if (++tree.nodes_read_ > limit_) throw Runaway{};
  }

  // How the records may read the node that comes next, from where it stands.
  Readings reading_here() const {
    if (open_.empty()) return kFile;
    const Open& open = open_.back();
    if (!open.map) return open.readings;
    if (open.at_value) return open.value;
    return open.readings ? kKey : 0;
  }

  void add(Kind kind, const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor, std::string_view text) {
    count();
    if (!keeping_) return;
    const Readings here = reading_here();
    Readings readings = here;
    if (readings == kKey && kind != Kind::scalar) readings = 0;  // the records pass over such a key
    if (anchor != YAML::NullAnchor) readings = kAny;
    const Index index = readings ? make(kind, mark, tag, text) : kNone;
    // A collection is named when it starts, so that an alias inside it can name it.
    if (anchor != YAML::NullAnchor) {
      if (anchors_.size() <= anchor) anchors_.resize(anchor + 1, kNone);
      anchors_[anchor] = index;
    }
    place(here, index, kind, text);
    if (kind == Kind::sequence || kind == Kind::map) {
      Open open{index, kind == Kind::map,
                kind == Kind::map ? static_cast<Readings>(readings & kFields) : item_readings(readings)};
      open.first_child = pending_.size();
      open_.push_back(open);
    }
  }

  Index make(Kind kind, const YAML::Mark& mark, const std::string& tag, std::string_view text) {
    PlaybookTree::Node node;
    node.line = mark.line;
    node.column = mark.column;
    node.placed = !mark.is_null();
    node.kind = kind;
    node.plain_tag = tag == "?";
    if (kind == Kind::scalar) {
      node.first = static_cast<Index>(tree.texts_.size());
      node.size = static_cast<Index>(text.size());
      tree.texts_.append(text);
    }
    tree.nodes_.push_back(node);
    return static_cast<Index>(tree.nodes_.size() - 1);
  }

  // Puts a node read as `here` (kept when that is not nothing) into the collection it is in, or
  // makes it the document. `text` is its text when it is a scalar.
  void place(Readings here, Index index, Kind kind, std::string_view text) {
    if (open_.empty()) {
      tree.root_ = index;
      return;
    }
    Open& open = open_.back();
    if (!open.map) {
      if (here) pending_.push_back(index);
      // The records stop reading the list at an item that is not what they read it for.
      if (kind != Kind::map) open.readings &= static_cast<Readings>(~kPlaybook);
      if (kind != Kind::scalar) open.readings &= static_cast<Readings>(~kText);
      return;
    }
    if (!open.at_value) {
      open.at_value = true;
      open.key = here && kind == Kind::scalar ? index : kNone;
      open.value = open.key == kNone ? 0 : value_readings(open.readings, text);
      return;
    }
    open.at_value = false;
    if (open.key == kNone) return;
    pending_.push_back(open.key);
    pending_.push_back(index);
  }

  void close() {
    input_.reported();
    if (!keeping_) return;
    const Open open = open_.back();
    open_.pop_back();
    if (open.node == kNone) return;  // nothing was put into it
    PlaybookTree::Node& node = tree.nodes_[open.node];
    node.first = static_cast<Index>(tree.children_.size());
    node.size = static_cast<Index>(pending_.size() - open.first_child);
    // Moved last first, so that no child is held twice at once.
    while (pending_.size() > open.first_child) {
      tree.children_.push_back(pending_.back());
      pending_.pop_back();
    }
  }

  TextBuffer& input_;
  std::uint64_t limit_;
  bool keeping_ = true;
  std::vector<Index> anchors_;  // the parser numbers the anchors of a document from 1
  std::vector<Open> open_;
  std::deque<Index> pending_;  // the children of the open collections, innermost last
};

Result<PlaybookTree> read_playbook_tree(std::string_view text) {
  TextBuffer buffer(text);
  PlaybookTreeBuilder builder(buffer, text.size());
  try {
    std::istream in(&buffer);
    YAML::Parser parser(in);
    while (parser.HandleNextDocument(builder)) {
    }
  } catch (const Runaway&) {
    return Error("the parser reads more nodes than the text can hold");
  } catch (const ReadAhead&) {
    return Error("the parser reads more than 1 MiB ahead of what it reports");
  } catch (const std::exception& e) {
    // The YAML library's own errors, and running out of memory on the way.
    return Error(e.what());
  }
  if (builder.documents == 0) return Error("the text holds no YAML document");
  if (builder.documents > 1) return Error("the text holds more than one YAML document");
  return std::move(builder.tree);
}

}  // namespace mervane_lib::playbooks
