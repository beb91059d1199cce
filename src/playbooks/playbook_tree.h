#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mervane_lib::playbooks {

// The nodes of a one-document YAML text that the playbook records can read. A node is kept only
// where the records may read it: the document, `playbooks`, its items, their fields and `match`
// fields, the steps; elsewhere only an anchored node, which an alias can bring into reach. A
// list is kept up to its first item that the records cannot read past (a playbook that is not a
// mapping, a step that is not a text); a mapping keeps every key that is a text, for the check of
// keys written twice, and the value of each key the records read. An alias is the node it names
// again, not a copy of it. So a text costs memory for what the records would read of it, not for
// all that it makes the parser report (2 MiB of commas make it report eight million documents).
// Indexes are 32 bits wide: enough for the nodes and text bytes of texts far larger than the
// 8 MiB that the loader reads.
class PlaybookTree {
public:
  using Index = std::uint32_t;
  static constexpr Index kNone = UINT32_MAX;  // a mapping value that is never read

  enum class Kind : std::uint8_t { null, scalar, sequence, map };

  struct Node {
    std::int32_t line = 0;  // where the parser saw it, both from 0
    std::int32_t column = 0;
    // A scalar's text in texts_, or a collection's entries in children_: a sequence's items,
    // a mapping's keys and values in turn, there from the last to the first.
    Index first = 0;
    Index size = 0;
    Kind kind = Kind::null;
    bool placed = false;     // the parser gave its place (line and column)
    bool plain_tag = false;  // the non-specific tag "?": a plain scalar with no tag written

    bool is_null() const { return kind == Kind::null; }
    bool is_scalar() const { return kind == Kind::scalar; }
    bool is_sequence() const { return kind == Kind::sequence; }
    bool is_map() const { return kind == Kind::map; }
  };

  const Node& node(Index i) const { return nodes_[i]; }
  const Node& root() const { return nodes_[root_]; }
  std::string_view scalar(const Node& n) const { return std::string_view(texts_).substr(n.first, n.size); }
  Index child(const Node& n, Index i) const { return children_[n.first + n.size - 1 - i]; }

  // The nodes of the text as written, each alias counted once.
  std::uint64_t nodes_read() const { return nodes_read_; }

private:
  friend class PlaybookTreeBuilder;

  std::deque<Node> nodes_;  // adding to a deque moves nothing kept before
  std::deque<Index> children_;
  std::string texts_;
  Index root_ = kNone;
  std::uint64_t nodes_read_ = 0;
};

// Parses `text`, which must hold exactly one YAML document. Fails with the YAML library's own
// message, or when the text holds no document or more than one, or when the parser makes more
// nodes than the text can hold (some malformed texts drive it into empty nodes without end), or
// when it reads more than 1 MiB past what it last reported (it keeps all it reads until then).
Result<PlaybookTree> read_playbook_tree(std::string_view text);

}  // namespace mervane_lib::playbooks
