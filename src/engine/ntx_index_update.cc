// Changes to an NtxIndex (insert, remove, replace) and the full consistency
// walk.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "engine/ntx_index.h"

namespace stacja {

using ntx::Item;
using ntx::Node;

struct NtxIndex::PathStep {
  Node node;   // an inner page, as read before the change
  size_t pos;  // which of its children the descent took
};

struct NtxIndex::CheckState {
  uint64_t max_pages = 0;  // pages in the file: more visits mean a cycle
  uint64_t pages = 0;
  int leaf_depth = -1;
  bool have_previous = false;
  std::string previous_key;
  uint32_t previous_recno = 0;
  size_t entries = 0;
};

namespace {

Status WriteAll(Status a, Status b, Status c) {
  if (!a.ok()) return a;
  return b.ok() ? c : b;
}

}  // namespace

Status NtxIndex::Insert(std::string_view key, uint32_t recno) {
  if (recno == 0) {
    return Status::Corrupt("index " + path_ + ": record number 0");
  }
  const std::string normalized = NormalizeKey(key);
  return Update(
      [&](bool* changed) { return InsertLocked(normalized, recno, changed); });
}

Status NtxIndex::Remove(std::string_view key, uint32_t recno) {
  const std::string normalized = NormalizeKey(key);
  return Update([&](bool* changed) {
    Status s = RemoveLocked(normalized, recno);
    *changed = s.ok();
    return s;
  });
}

Status NtxIndex::Replace(std::string_view old_key, std::string_view new_key,
                         uint32_t recno) {
  if (recno == 0) {
    return Status::Corrupt("index " + path_ + ": record number 0");
  }
  const std::string from = NormalizeKey(old_key);
  const std::string to = NormalizeKey(new_key);
  if (from == to) return Status::Ok();
  return Update([&](bool* changed) {
    *changed = false;
    Status s = RemoveLocked(from, recno);
    if (!s.ok()) return s;
    *changed = true;
    bool inserted = false;
    return InsertLocked(to, recno, &inserted);
  });
}

Status NtxIndex::Descend(const std::string& key, uint32_t recno, Trail* trail,
                         uint32_t* offset, size_t* pos, bool* found) {
  trail->clear();
  uint32_t at = header_.root;
  for (int depth = 0;; ++depth) {
    if (depth >= ntx::kMaxDepth) {
      return Status::Corrupt("index " + path_ + " too deep (a cycle?)");
    }
    const ntx::Page* page = nullptr;
    Status s = ReadPage(at, &page);
    if (!s.ok()) return s;
    const ntx::PageView view(page->data(), header_.layout);
    const int n = view.count();
    int lo = 0;
    int hi = n;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (ntx::CompareEntries(view.key(mid), view.recno(mid), key, recno) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    *offset = at;
    *pos = static_cast<size_t>(lo);
    *found = lo < n && view.recno(lo) == recno && view.key(lo) == key;
    if (*found || view.child(n) == 0) return Status::Ok();  // or a leaf
    trail->push_back({at, *pos});
    at = view.child(lo);
  }
}

Status NtxIndex::DecodeTrail(const Trail& trail, std::vector<PathStep>* path) {
  path->clear();
  path->reserve(trail.size());
  for (const auto& [offset, pos] : trail) {
    PathStep step;
    step.pos = pos;
    Status s = ReadNode(offset, &step.node);
    if (!s.ok()) return s;
    path->push_back(std::move(step));
  }
  return Status::Ok();
}

Status NtxIndex::InsertLocked(const std::string& key, uint32_t recno,
                              bool* changed) {
  *changed = false;
  // Only the leaf is decoded; the pages above it are decoded when a split
  // reaches them (unchanged until then: the change works upwards).
  Trail trail;
  uint32_t offset = 0;
  size_t pos = 0;
  bool found = false;
  Status s = Descend(key, recno, &trail, &offset, &pos, &found);
  if (!s.ok()) return s;
  if (found) return Status::Ok();  // already there
  const ntx::Page* page = nullptr;
  s = ReadPage(offset, &page);
  if (!s.ok()) return s;
  *changed = true;
  const ntx::PageView view(page->data(), header_.layout);
  if (view.count() < header_.layout.max_items && view.InOrder()) {
    // Room in the leaf: the entry goes in place.
    ntx::Page edited = *page;
    ntx::AddLeafEntry(header_.layout, static_cast<int>(pos), recno, key,
                      &edited);
    return WritePage(offset, edited);
  }
  Node node;
  view.Decode(offset, &node);

  Item carry{0, recno, key};
  const size_t max_items = static_cast<size_t>(header_.layout.max_items);
  for (;;) {
    node.items.insert(node.items.begin() + static_cast<ptrdiff_t>(pos),
                      std::move(carry));
    if (node.items.size() <= max_items) return WriteNode(node);
    if (node.leaf() && !trail.empty()) {
      bool shifted = false;
      Status s = ShiftToSibling(&node, trail.back(), &shifted);
      if (!s.ok() || shifted) return s;
    }

    // Split. The lower half moves to a new page and the upper half stays, so
    // the parent's pointer to this page stays right and only the middle
    // entry (pointing at the lower half) needs a place in the parent.
    Node lower;
    Status s = AllocatePage(&lower.offset);
    if (!s.ok()) return s;
    const auto middle =
        node.items.begin() + static_cast<ptrdiff_t>(node.items.size() / 2);
    lower.items.assign(std::make_move_iterator(node.items.begin()),
                       std::make_move_iterator(middle));
    carry = std::move(*middle);
    lower.right_child = carry.child;
    node.items.erase(node.items.begin(), middle + 1);
    s = WriteNode(lower);
    if (s.ok()) s = WriteNode(node);
    if (!s.ok()) return s;
    carry.child = lower.offset;

    if (trail.empty()) {  // the root split: the tree grows a level
      Node root;
      s = AllocatePage(&root.offset);
      if (!s.ok()) return s;
      root.items.push_back(std::move(carry));
      root.right_child = node.offset;
      s = WriteNode(root);
      if (s.ok()) header_.root = root.offset;
      return s;
    }
    s = ReadNode(trail.back().first, &node);
    if (!s.ok()) return s;
    pos = trail.back().second;
    trail.pop_back();
  }
}

// A leaf one entry over full passes entries through its parent to a
// sibling with room, filling the sibling up, instead of splitting: keys
// that arrive in ascending order (or in ascending runs) would otherwise
// leave every page half empty, since a split must leave half a page on
// each side. Pre: node holds max_items + 1 entries.
Status NtxIndex::ShiftToSibling(Node* node,
                                const std::pair<uint32_t, size_t>& up,
                                bool* shifted) {
  *shifted = false;
  const size_t max_items = static_cast<size_t>(header_.layout.max_items);
  Node parent;
  Status s = ReadNode(up.first, &parent);
  if (!s.ok()) return s;
  const size_t i = up.second;  // node is the parent's child i
  // node keeps at least half a page whatever its siblings hold.
  const size_t room =
      node->items.size() - static_cast<size_t>(header_.layout.half);
  if (i > 0) {
    Node left;
    s = ReadNode(parent.ChildAt(i - 1), &left);
    if (!s.ok()) return s;
    if (left.leaf() && left.items.size() < max_items) {
      // left gets the separator and node's first m - 1 entries; node's m-th
      // entry becomes the separator.
      const size_t m = std::min(max_items - left.items.size(), room);
      Item& separator = parent.items[i - 1];
      left.items.push_back(Item{0, separator.recno, std::move(separator.key)});
      for (size_t k = 0; k + 1 < m; ++k) {
        left.items.push_back(std::move(node->items[k]));
      }
      separator.recno = node->items[m - 1].recno;
      separator.key = std::move(node->items[m - 1].key);
      node->items.erase(node->items.begin(),
                        node->items.begin() + static_cast<ptrdiff_t>(m));
      *shifted = true;
      return WriteAll(WriteNode(left), WriteNode(*node), WriteNode(parent));
    }
  }
  if (i < parent.items.size()) {
    Node right;
    s = ReadNode(parent.ChildAt(i + 1), &right);
    if (!s.ok()) return s;
    if (right.leaf() && right.items.size() < max_items) {
      // right gets node's last m - 1 entries and the separator in front;
      // node's m-th entry from the end becomes the separator.
      const size_t m = std::min(max_items - right.items.size(), room);
      const size_t keep = node->items.size() - m;
      Item& separator = parent.items[i];
      std::vector<Item> moved;
      moved.reserve(m);
      for (size_t k = keep + 1; k < node->items.size(); ++k) {
        moved.push_back(std::move(node->items[k]));
      }
      moved.push_back(Item{0, separator.recno, std::move(separator.key)});
      right.items.insert(right.items.begin(),
                         std::make_move_iterator(moved.begin()),
                         std::make_move_iterator(moved.end()));
      separator.recno = node->items[keep].recno;
      separator.key = std::move(node->items[keep].key);
      node->items.resize(keep);
      *shifted = true;
      return WriteAll(WriteNode(right), WriteNode(*node), WriteNode(parent));
    }
  }
  return Status::Ok();
}

Status NtxIndex::RemoveLocked(const std::string& key, uint32_t recno) {
  Trail trail;
  uint32_t offset = 0;
  size_t pos = 0;
  bool found = false;
  Status s = Descend(key, recno, &trail, &offset, &pos, &found);
  if (!s.ok()) return s;
  if (!found) {
    return Status::NotFound("index " + path_ + " has no record " +
                            std::to_string(recno) + " under key '" +
                            ntx::PrintableKey(key) + "'");
  }
  const ntx::Page* page = nullptr;
  s = ReadPage(offset, &page);
  if (!s.ok()) return s;
  const ntx::PageView view(page->data(), header_.layout);
  const int half = header_.layout.half;
  if (view.child(view.count()) == 0 && view.InOrder() &&
      (trail.empty() || view.count() - 1 >= half)) {
    // A leaf that is the root or keeps its minimum fill is all that
    // changes: the entry goes out in place.
    ntx::Page edited = *page;
    ntx::TakeLeafEntry(header_.layout, static_cast<int>(pos), &edited);
    return WritePage(offset, edited);
  }
  Node node;
  view.Decode(offset, &node);
  if (node.leaf()) {
    node.items.erase(node.items.begin() + static_cast<ptrdiff_t>(pos));
    if (!trail.empty() && node.items.size() >= static_cast<size_t>(half)) {
      return WriteNode(node);
    }
    std::vector<PathStep> path;
    s = DecodeTrail(trail, &path);
    if (!s.ok()) return s;
    return Rebalance(std::move(node), &path);
  }
  std::vector<PathStep> path;
  s = DecodeTrail(trail, &path);
  if (!s.ok()) return s;

  // An inner entry is replaced by its predecessor, the last entry of the
  // rightmost leaf below its left child; that leaf loses it instead.
  const size_t inner = path.size();
  offset = node.ChildAt(pos);
  path.push_back({std::move(node), pos});
  Node leaf;
  for (int depth = static_cast<int>(path.size());; ++depth) {
    if (depth >= ntx::kMaxDepth) {
      return Status::Corrupt("index " + path_ + " too deep (a cycle?)");
    }
    s = ReadNode(offset, &leaf);
    if (!s.ok()) return s;
    if (leaf.leaf()) break;
    offset = leaf.right_child;
    const size_t last = leaf.items.size();
    path.push_back({std::move(leaf), last});
  }
  if (leaf.items.empty()) {
    return Status::Corrupt("index " + path_ + ": empty leaf page at " +
                           std::to_string(leaf.offset));
  }
  Item& replaced = path[inner].node.items[pos];
  replaced.recno = leaf.items.back().recno;
  replaced.key = std::move(leaf.items.back().key);
  leaf.items.pop_back();
  s = WriteNode(path[inner].node);
  if (!s.ok()) return s;
  return Rebalance(std::move(leaf), &path);
}

// Writes `node`, which lost an entry, and restores the minimum fill on the
// way up: borrow an entry through the parent from a sibling that can spare
// one, else merge with a sibling, which takes an entry from the parent.
// Merged-away pages (and a root that empties) are let go of, to be chained
// as free pages once the change is written.
Status NtxIndex::Rebalance(Node node, std::vector<PathStep>* path) {
  const size_t half = static_cast<size_t>(header_.layout.half);
  for (;;) {
    if (path->empty()) {  // the root may hold any number of entries
      if (!node.leaf() && node.items.empty()) {
        header_.root = node.right_child;  // the tree loses a level
        FreePage(node.offset);
        return Status::Ok();
      }
      return WriteNode(node);
    }
    if (node.items.size() >= half) return WriteNode(node);

    Node& parent = path->back().node;
    const size_t i = path->back().pos;  // node is the parent's child i
    Node left;
    if (i > 0) {
      Status s = ReadNode(parent.ChildAt(i - 1), &left);
      if (!s.ok()) return s;
      if (left.items.size() > half) {
        // The separator comes down in front of node; left's last entry goes up.
        Item& separator = parent.items[i - 1];
        node.items.insert(
            node.items.begin(),
            Item{left.right_child, separator.recno, std::move(separator.key)});
        Item& up = left.items.back();
        left.right_child = up.child;
        separator.recno = up.recno;
        separator.key = std::move(up.key);
        left.items.pop_back();
        return WriteAll(WriteNode(left), WriteNode(node), WriteNode(parent));
      }
    }
    if (i < parent.items.size()) {
      Node right;
      Status s = ReadNode(parent.ChildAt(i + 1), &right);
      if (!s.ok()) return s;
      Item& separator = parent.items[i];
      if (right.items.size() > half) {
        // The separator comes down after node; right's first entry goes up.
        node.items.push_back(
            Item{node.right_child, separator.recno, std::move(separator.key)});
        Item& up = right.items.front();
        node.right_child = up.child;
        separator.recno = up.recno;
        separator.key = std::move(up.key);
        right.items.erase(right.items.begin());
        return WriteAll(WriteNode(right), WriteNode(node), WriteNode(parent));
      }
      if (i == 0) {  // no left sibling: right joins node
        node.items.push_back(
            Item{node.right_child, separator.recno, std::move(separator.key)});
        node.items.insert(node.items.end(),
                          std::make_move_iterator(right.items.begin()),
                          std::make_move_iterator(right.items.end()));
        node.right_child = right.right_child;
        parent.items.erase(parent.items.begin());
        parent.SetChildAt(0, node.offset);
        s = WriteNode(node);
        if (!s.ok()) return s;
        FreePage(right.offset);
        node = std::move(parent);
        path->pop_back();
        continue;
      }
    }
    if (i == 0) return WriteNode(node);  // an only child: nothing to join
    // node joins its left sibling.
    Item& separator = parent.items[i - 1];
    left.items.push_back(
        Item{left.right_child, separator.recno, std::move(separator.key)});
    left.items.insert(left.items.end(),
                      std::make_move_iterator(node.items.begin()),
                      std::make_move_iterator(node.items.end()));
    left.right_child = node.right_child;
    parent.items.erase(parent.items.begin() + static_cast<ptrdiff_t>(i - 1));
    parent.SetChildAt(i - 1, left.offset);
    Status s = WriteNode(left);
    if (!s.ok()) return s;
    FreePage(node.offset);
    node = std::move(parent);
    path->pop_back();
  }
}

Status NtxIndex::Check(uint32_t record_count, size_t* entries) {
  *entries = 0;
  return ReadConsistently([&] {
    struct stat st;
    if (fstat(fd_, &st) != 0) return Status::FromErrno(errno, "stat " + path_);
    CheckState state;
    state.max_pages = static_cast<uint64_t>(st.st_size) / ntx::kPageSize;
    Status s = CheckSubtree(header_.root, 0, record_count, &state);
    *entries = state.entries;
    return s;
  });
}

Status NtxIndex::CheckSubtree(uint32_t offset, int depth, uint32_t record_count,
                              CheckState* state) {
  auto fail = [&](const std::string& what) {
    return Status::Corrupt("index " + path_ + ", page at " +
                           std::to_string(offset) + ": " + what);
  };
  if (depth >= ntx::kMaxDepth || ++state->pages > state->max_pages) {
    return fail("reached again (the pages form a cycle)");
  }
  Node node;
  Status s = ReadNode(offset, &node);  // checks the page's own structure
  if (!s.ok()) return s;
  const bool leaf = node.leaf();
  for (const Item& item : node.items) {
    if ((item.child == 0) != leaf) return fail("mixes leaf and inner entries");
  }
  if (leaf) {
    if (state->leaf_depth < 0) state->leaf_depth = depth;
    if (state->leaf_depth != depth) return fail("leaves at different depths");
  }
  for (size_t i = 0; i <= node.items.size(); ++i) {
    if (!leaf) {
      s = CheckSubtree(node.ChildAt(i), depth + 1, record_count, state);
      if (!s.ok()) return s;
    }
    if (i == node.items.size()) break;
    const Item& item = node.items[i];
    // Made only for a message: the walk visits every entry of the index.
    auto where = [&item] {
      return "record " + std::to_string(item.recno) + " key '" +
             ntx::PrintableKey(item.key) + "'";
    };
    if (item.recno < 1 || item.recno > record_count) {
      return fail(where() + ": record number outside 1.." +
                  std::to_string(record_count));
    }
    if (state->have_previous &&
        ntx::CompareEntries(state->previous_key, state->previous_recno,
                            item.key, item.recno) >= 0) {
      return fail(where() + " out of order");
    }
    state->have_previous = true;
    state->previous_key = item.key;
    state->previous_recno = item.recno;
    ++state->entries;
  }
  return Status::Ok();
}

}  // namespace stacja
