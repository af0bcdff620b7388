// Building a new index file in one pass.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "engine/ntx_index.h"

namespace stacja {

using ntx::Header;
using ntx::Item;
using ntx::kPageSize;
using ntx::Layout;
using ntx::Node;
using ntx::Page;

namespace {

// Writes the pages of a new index bottom-up, in one pass over the sorted
// entries. Pages are emitted children first, so offsets grow and the file is
// written sequentially; the root comes last.
//
// Shape: every leaf is at the same depth; pages are filled as full as the
// entry count allows while each non-root page keeps at least `half` entries,
// which later removals rely on when they borrow or merge.
class BulkBuilder {
 public:
  BulkBuilder(Files& files, int fd, const std::string& path, const Layout& layout,
              const char* keys, const std::vector<NtxIndex::Entry>& entries,
              const std::vector<uint32_t>& order)
      : files_(files),
        fd_(fd),
        path_(path),
        layout_(layout),
        keys_(keys),
        entries_(entries),
        order_(order) {}

  // Pre: the entries are in strict order through `order`.
  Status Build(uint32_t* root, uint64_t* end) {
    // capacity_[h]: the most entries a subtree of height h holds.
    const uint64_t max = static_cast<uint64_t>(layout_.max_items);
    capacity_ = {0, max};
    while (capacity_.back() < order_.size()) {
      capacity_.push_back(max + (max + 1) * capacity_.back());
    }
    const int height = static_cast<int>(capacity_.size()) - 1;
    Status s = Subtree(0, order_.size(), height, /*is_root=*/true, root);
    if (s.ok()) s = Flush();
    *end = next_;
    return s;
  }

 private:
  static constexpr size_t kBufferPages = 64;

  Item ItemAt(size_t pos, uint32_t child) const {
    const uint32_t i = order_[pos];
    const size_t ks = static_cast<size_t>(layout_.key_size);
    return {child, entries_[i].recno, std::string(keys_ + i * ks, ks)};
  }

  Status Subtree(size_t begin, size_t n, int height, bool is_root,
                 uint32_t* offset) {
    Node node;
    if (height == 1) {
      for (size_t i = 0; i < n; ++i) node.items.push_back(ItemAt(begin + i, 0));
      return Emit(&node, offset);
    }
    // c children hold n - (c - 1) entries; take the fewest children that fit,
    // but never fewer than a page's minimum of separators.
    const uint64_t below = capacity_[static_cast<size_t>(height - 1)];
    uint64_t children = (n + 1 + below) / (below + 1);
    children = std::max<uint64_t>(children, is_root ? 2 : layout_.half + 1);
    const size_t in_children = n - static_cast<size_t>(children - 1);
    const size_t base = in_children / children;
    const size_t extra = in_children % children;
    size_t pos = begin;
    for (size_t i = 0; i < children; ++i) {
      const size_t size = base + (i < extra ? 1 : 0);
      uint32_t child = 0;
      Status s = Subtree(pos, size, height - 1, false, &child);
      if (!s.ok()) return s;
      pos += size;
      if (i + 1 < children) {
        node.items.push_back(ItemAt(pos++, child));
      } else {
        node.right_child = child;
      }
    }
    return Emit(&node, offset);
  }

  Status Emit(Node* node, uint32_t* offset) {
    if (next_ + kPageSize > (uint64_t{1} << 32)) {
      return Status::IoError("index " + path_ + " would exceed 4 GB");
    }
    node->offset = static_cast<uint32_t>(next_);
    Page page;
    ntx::EncodeNode(*node, layout_, &page);
    buffer_.insert(buffer_.end(), page.begin(), page.end());
    *offset = node->offset;
    next_ += kPageSize;
    return buffer_.size() >= kBufferPages * kPageSize ? Flush() : Status::Ok();
  }

  Status Flush() {
    Status s = ntx::PwriteFull(files_, fd_, buffer_.data(), buffer_.size(),
                               buffer_start_, path_);
    buffer_start_ = next_;
    buffer_.clear();
    return s;
  }

  Files& files_;
  int fd_;
  const std::string& path_;
  const Layout& layout_;
  const char* keys_;
  const std::vector<NtxIndex::Entry>& entries_;
  const std::vector<uint32_t>& order_;
  std::vector<uint64_t> capacity_;
  std::vector<uint8_t> buffer_;
  uint64_t buffer_start_ = kPageSize;
  uint64_t next_ = kPageSize;
};

}  // namespace

Status NtxIndex::Create(const std::string& path,
                        std::string_view key_expression, int key_size,
                        int key_decimals, const std::vector<Entry>& entries,
                        std::unique_ptr<NtxIndex>* out, Clock& clock,
                        Files& files) {
  if (key_size < 1 || key_size > ntx::kMaxKeySize) {
    return Status::Corrupt("index " + path + ": key size " +
                           std::to_string(key_size) + " outside 1.." +
                           std::to_string(ntx::kMaxKeySize));
  }
  if (key_expression.empty() ||
      key_expression.size() > ntx::kMaxExpressionLength ||
      key_expression.find('\0') != std::string_view::npos) {
    return Status::Corrupt("index " + path + ": key expression must be 1.." +
                           std::to_string(ntx::kMaxExpressionLength) +
                           " characters");
  }
  Header header;
  header.layout = Layout::ForKeySize(key_size);
  header.key_decimals = static_cast<uint16_t>(key_decimals);
  header.expression = std::string(key_expression);

  // Keys go into one flat buffer, padded, so that sorting moves only indices.
  const size_t ks = static_cast<size_t>(key_size);
  std::string keys(entries.size() * ks, ' ');
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].recno == 0) {
      return Status::Corrupt("index " + path + ": record number 0");
    }
    std::memcpy(keys.data() + i * ks, entries[i].key.data(),
                std::min(entries[i].key.size(), ks));
  }
  std::vector<uint32_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0u);
  auto compare = [&](uint32_t a, uint32_t b) {
    return ntx::CompareEntries({keys.data() + a * ks, ks}, entries[a].recno,
                               {keys.data() + b * ks, ks}, entries[b].recno);
  };
  auto less = [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; };
  if (!std::is_sorted(order.begin(), order.end(), less)) {
    std::sort(order.begin(), order.end(), less);
  }
  for (size_t i = 1; i < order.size(); ++i) {
    if (compare(order[i - 1], order[i]) == 0) {
      return Status::Corrupt(
          "index " + path + ": record " +
          std::to_string(entries[order[i]].recno) + " given twice under key '" +
          ntx::PrintableKey({keys.data() + order[i] * ks, ks}) + "'");
    }
  }

  // Rewritten in place, so that programs holding it open see the version
  // move on; a symbolic link at path is not followed.
  const int fd =
      files.Open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ELOOP) {
    return Status::IoError("index " + path + " is a symbolic link; not replaced");
  }
  if (fd < 0) return Status::FromErrno(errno, "create " + path);
  std::unique_ptr<NtxIndex> index(
      new NtxIndex(files, clock, fd, true, path, header));
  Status s = index->Lock();
  if (!s.ok()) return s;

  // Whoever still has the old file open must drop its cached pages, so the
  // version moves on from the old one rather than restarting.
  uint8_t old[ntx::kMutableHeaderSize];
  size_t got = 0;
  s = ntx::PreadFull(files, fd, old, sizeof(old), 0, &got, path);
  header.version = 1;
  if (s.ok() && got == sizeof(old)) {
    Header previous;
    ntx::DecodeMutableHeader(old, &previous);
    if (ntx::ValidSignature(previous.signature)) {
      header.version = static_cast<uint16_t>(previous.version + 1);
    }
  }

  uint64_t end = 0;
  if (s.ok()) {
    s = BulkBuilder(files, fd, path, header.layout, keys.data(), entries, order)
            .Build(&header.root, &end);
  }
  if (s.ok() && files.Ftruncate(fd, static_cast<off_t>(end)) != 0) {
    s = Status::FromErrno(errno, "truncate " + path);
  }
  if (s.ok()) {
    Page page;
    ntx::EncodeHeader(header, &page);
    s = ntx::PwriteFull(files, fd, page.data(), page.size(), 0, path);
  }
  index->Unlock();
  if (!s.ok()) return s;
  index->header_ = std::move(header);
  *out = std::move(index);
  return Status::Ok();
}

}  // namespace stacja
