#include "engine/ntx_page.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace stacja::ntx {

namespace {

// Header field offsets.
constexpr size_t kSignatureAt = 0;
constexpr size_t kVersionAt = 2;
constexpr size_t kRootAt = 4;
constexpr size_t kNextFreeAt = 8;
constexpr size_t kItemSizeAt = 12;
constexpr size_t kKeySizeAt = 14;
constexpr size_t kDecimalsAt = 16;
constexpr size_t kMaxItemsAt = 18;
constexpr size_t kHalfAt = 20;
constexpr size_t kExpressionAt = 22;
constexpr size_t kExpressionField = 256;
constexpr size_t kUniqueAt = kExpressionAt + kExpressionField;

bool LayoutFits(const Layout& l) {
  return l.FirstSlot() + static_cast<size_t>(l.max_items + 1) * l.item_size <=
         kPageSize;
}

}  // namespace

std::string PrintableKey(std::string_view key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : key) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

Layout Layout::ForKeySize(int key_size) {
  Layout l;
  l.key_size = key_size;
  l.item_size = key_size + 8;
  // Each entry costs its slot plus a table offset; one extra of each holds
  // the last child, and 2 bytes hold the count.
  l.max_items =
      static_cast<int>((kPageSize - 2) / static_cast<size_t>(l.item_size + 2)) -
      1;
  l.max_items &= ~1;
  l.half = l.max_items / 2;
  return l;
}

void EncodeHeader(const Header& h, Page* page) {
  uint8_t* p = page->data();
  page->fill(0);
  Put16(p + kSignatureAt, h.signature);
  Put16(p + kVersionAt, h.version);
  Put32(p + kRootAt, h.root);
  Put32(p + kNextFreeAt, h.next_free);
  Put16(p + kItemSizeAt, static_cast<uint16_t>(h.layout.item_size));
  Put16(p + kKeySizeAt, static_cast<uint16_t>(h.layout.key_size));
  Put16(p + kDecimalsAt, h.key_decimals);
  Put16(p + kMaxItemsAt, static_cast<uint16_t>(h.layout.max_items));
  Put16(p + kHalfAt, static_cast<uint16_t>(h.layout.half));
  std::memcpy(p + kExpressionAt, h.expression.data(),
              std::min(h.expression.size(), kMaxExpressionLength));
  p[kUniqueAt] = h.unique ? 1 : 0;
}

void DecodeMutableHeader(const uint8_t* bytes, Header* h) {
  h->signature = Get16(bytes + kSignatureAt);
  h->version = Get16(bytes + kVersionAt);
  h->root = Get32(bytes + kRootAt);
  h->next_free = Get32(bytes + kNextFreeAt);
}

Status DecodeHeader(const Page& page, uint64_t file_size, Header* out) {
  const uint8_t* p = page.data();
  Header h;
  DecodeMutableHeader(p, &h);
  h.layout.item_size = Get16(p + kItemSizeAt);
  h.layout.key_size = Get16(p + kKeySizeAt);
  h.key_decimals = Get16(p + kDecimalsAt);
  h.layout.max_items = Get16(p + kMaxItemsAt);
  h.layout.half = Get16(p + kHalfAt);
  h.unique = p[kUniqueAt] != 0;
  const Layout& l = h.layout;

  if (!ValidSignature(h.signature)) {
    return Status::Corrupt("not an NTX index (signature " +
                           std::to_string(h.signature) + ")");
  }
  if (l.key_size < 1 || l.key_size > kMaxKeySize ||
      l.item_size != l.key_size + 8) {
    return Status::Corrupt("bad key size " + std::to_string(l.key_size) +
                           " / item size " + std::to_string(l.item_size));
  }
  if (l.max_items < 2 || !LayoutFits(l)) {
    return Status::Corrupt("bad items per page " + std::to_string(l.max_items));
  }
  if (l.half < 1 || l.half > l.max_items / 2) {
    return Status::Corrupt("bad half page " + std::to_string(l.half));
  }
  if (h.root < kPageSize || h.root % kPageSize != 0 ||
      h.root + kPageSize > file_size) {
    return Status::Corrupt("root page offset " + std::to_string(h.root) +
                           " outside the file of " + std::to_string(file_size) +
                           " bytes");
  }
  const char* expr = reinterpret_cast<const char*>(p + kExpressionAt);
  const void* nul = std::memchr(expr, 0, kExpressionField);
  if (nul == nullptr || nul == expr) {
    return Status::Corrupt("missing key expression");
  }
  h.expression.assign(expr, static_cast<const char*>(nul));
  *out = std::move(h);
  return Status::Ok();
}

Status PageView::Validate(uint32_t page_offset) const {
  const int n = count();
  auto fail = [&](const std::string& what) {
    return Status::Corrupt("index page at " + std::to_string(page_offset) +
                           ": " + what);
  };
  if (n > layout_->max_items) {
    return fail("count " + std::to_string(n) + " too large");
  }
  // The canonical arrangement is sound by the layout's own checks.
  if (InOrder()) return Status::Ok();
  const size_t first = layout_->FirstSlot();
  const size_t size = static_cast<size_t>(layout_->item_size);
  size_t slots[kPageSize / 9 + 1];  // an item is at least 9 bytes
  for (int i = 0; i <= n; ++i) {
    slots[i] = SlotOffset(i);
    if (slots[i] < first || slots[i] + size > kPageSize) {
      return fail("slot offset " + std::to_string(slots[i]) + " out of range");
    }
  }
  std::sort(slots, slots + n + 1);
  for (int i = 0; i < n; ++i) {
    if (slots[i] + size > slots[i + 1]) return fail("overlapping slots");
  }
  return Status::Ok();
}

void PageView::Decode(uint32_t page_offset, Node* node) const {
  const int n = count();
  node->offset = page_offset;
  node->items.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    Item& item = node->items[static_cast<size_t>(i)];
    item.child = child(i);
    item.recno = recno(i);
    item.key.assign(key(i));
  }
  node->right_child = child(n);
}

bool PageView::InOrder() const {
  const uint32_t first = static_cast<uint32_t>(layout_->FirstSlot());
  const uint32_t size = static_cast<uint32_t>(layout_->item_size);
  // Differences gathered without a branch per slot: a page is nearly
  // always in order, so stopping early would gain nothing.
  uint32_t differ = 0;
  for (int i = 0; i <= layout_->max_items; ++i) {
    differ |= static_cast<uint32_t>(Get16(data_ + 2 + 2 * i)) ^
              (first + static_cast<uint32_t>(i) * size);
  }
  return differ == 0;
}

void AddLeafEntry(const Layout& layout, int i, uint32_t recno,
                  std::string_view key, Page* page) {
  uint8_t* p = page->data();
  const int n = Get16(p);
  const size_t size = static_cast<size_t>(layout.item_size);
  uint8_t* at = p + layout.FirstSlot() + static_cast<size_t>(i) * size;
  // Entries i.. and the last-child slot move up one slot.
  std::memmove(at + size, at, static_cast<size_t>(n - i + 1) * size);
  std::memset(at, 0, size);
  Put32(at + 4, recno);
  std::memcpy(at + 8, key.data(),
              std::min(key.size(), static_cast<size_t>(layout.key_size)));
  Put16(p, static_cast<uint16_t>(n + 1));
}

void TakeLeafEntry(const Layout& layout, int i, Page* page) {
  uint8_t* p = page->data();
  const int n = Get16(p);
  const size_t size = static_cast<size_t>(layout.item_size);
  uint8_t* at = p + layout.FirstSlot() + static_cast<size_t>(i) * size;
  // Entries i+1.. and the last-child slot move down one slot; the slot
  // they leave is cleared.
  std::memmove(at, at + size, static_cast<size_t>(n - i) * size);
  std::memset(p + layout.FirstSlot() + static_cast<size_t>(n) * size, 0, size);
  Put16(p, static_cast<uint16_t>(n - 1));
}

void EncodeNode(const Node& node, const Layout& layout, Page* page) {
  uint8_t* p = page->data();
  page->fill(0);
  const size_t n = node.items.size();
  Put16(p, static_cast<uint16_t>(n));
  const size_t first = layout.FirstSlot();
  for (size_t i = 0; i <= static_cast<size_t>(layout.max_items); ++i) {
    Put16(p + 2 + 2 * i,
          static_cast<uint16_t>(first +
                                i * static_cast<size_t>(layout.item_size)));
  }
  for (size_t i = 0; i < n; ++i) {
    uint8_t* slot = p + first + i * static_cast<size_t>(layout.item_size);
    Put32(slot, node.items[i].child);
    Put32(slot + 4, node.items[i].recno);
    std::memcpy(slot + 8, node.items[i].key.data(),
                static_cast<size_t>(layout.key_size));
  }
  Put32(p + first + n * static_cast<size_t>(layout.item_size),
        node.right_child);
}

Status PreadFull(Files& files, int fd, void* buf, size_t size, uint64_t offset,
                 size_t* got, const std::string& path) {
  *got = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (*got < size) {
    const ssize_t n =
        files.Pread(fd, p + *got, size - *got, static_cast<off_t>(offset + *got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::FromErrno(errno, "read " + path);
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return Status::Ok();
}

Status PwriteFull(Files& files, int fd, const void* buf, size_t size,
                  uint64_t offset, const std::string& path) {
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        files.Pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::FromErrno(errno, "write " + path);
    done += static_cast<size_t>(n);
  }
  return Status::Ok();
}

}  // namespace stacja::ntx
