#ifndef STACJA_ENGINE_NTX_PAGE_H_
#define STACJA_ENGINE_NTX_PAGE_H_

// Byte layout of NTX index files: the header page and the B-tree pages.
// Internal to the index; the table engine uses ntx_index.h.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"

namespace stacja::ntx {

inline constexpr size_t kPageSize = 1024;
inline constexpr int kMaxKeySize = 256;
inline constexpr size_t kMaxExpressionLength = 255;  // plus the NUL
inline constexpr uint16_t kSignature = 0x06;
// No valid index is deeper; a longer descent means the pages form a cycle.
inline constexpr int kMaxDepth = 32;

using Page = std::array<uint8_t, kPageSize>;

// Little-endian helpers shared by the index code.
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Whole-buffer positional I/O, retrying short transfers and EINTR. A read
// that meets the end of the file stops there: `got` says how much arrived.
Status PreadFull(Files& files, int fd, void* buf, size_t size, uint64_t offset,
                 size_t* got, const std::string& path);
Status PwriteFull(Files& files, int fd, const void* buf, size_t size,
                  uint64_t offset, const std::string& path);

// Order of entries: key bytes compared unsigned, then record number.
inline int CompareEntries(std::string_view a_key, uint32_t a_recno,
                          std::string_view b_key, uint32_t b_recno) {
  const int c = a_key.compare(b_key);  // char_traits<char> compares as unsigned
  if (c != 0) return c;
  return a_recno < b_recno ? -1 : (a_recno > b_recno ? 1 : 0);
}

// A key as text for messages: bytes outside printable ASCII as \xNN.
std::string PrintableKey(std::string_view key);

// Sizes that follow from the key size; the same for every page of a file.
struct Layout {
  int key_size = 0;
  int item_size = 0;  // child pointer, record number, key
  int max_items = 0;  // entries a page holds (one more slot for the last child)
  int half = 0;       // the fewest entries a non-root page keeps

  // The customary layout: the most items that fit, rounded down to even.
  static Layout ForKeySize(int key_size);
  // Where the item slots begin: after the count and the slot offset table.
  size_t FirstSlot() const {
    return 2 + 2 * static_cast<size_t>(max_items + 1);
  }
};

struct Header {
  uint16_t signature = kSignature;
  uint16_t version = 0;
  uint32_t root = 0;       // byte offset of the root page
  uint32_t next_free = 0;  // byte offset of a reusable page, 0 for none
  Layout layout;
  uint16_t key_decimals = 0;
  std::string expression;
  bool unique = false;
};

// Fields that change as the index is updated, at the front of the header.
inline constexpr size_t kMutableHeaderSize = 12;

inline bool ValidSignature(uint16_t signature) {
  return signature == 0x06 || signature == 0x07;
}

void EncodeHeader(const Header& header, Page* page);
// Validates every field against itself and the file size. Corrupt on failure.
Status DecodeHeader(const Page& page, uint64_t file_size, Header* header);
// Reads version, root and next-free from the first kMutableHeaderSize bytes.
void DecodeMutableHeader(const uint8_t* bytes, Header* header);

// One entry of a page. On disk the slot after the last entry holds only the
// page's last child, with record number 0 (readers that take every slot with
// a record number for an entry depend on that); in a Node it is right_child.
struct Item {
  // Page offset of the subtree of smaller entries; 0 in leaves.
  uint32_t child = 0;
  uint32_t recno = 0;
  std::string key;
};

// A decoded page. Invariant (for pages this program writes): a leaf has every
// child 0, an inner page has every child non-zero including right_child.
struct Node {
  uint32_t offset = 0;
  std::vector<Item> items;
  uint32_t right_child = 0;  // subtree of keys greater than every item

  bool leaf() const { return right_child == 0; }
  // The child at position i, 0..items.size(): left of item i, or the last.
  uint32_t ChildAt(size_t i) const {
    return i < items.size() ? items[i].child : right_child;
  }
  void SetChildAt(size_t i, uint32_t child) {
    (i < items.size() ? items[i].child : right_child) = child;
  }
};

// Read access to a page in place, without copying its keys.
class PageView {
 public:
  PageView(const uint8_t* data, const Layout& layout)
      : data_(data), layout_(&layout) {}

  // Checks the count and that the slots it uses lie inside the page and are
  // distinct. Everything below assumes it passed.
  Status Validate(uint32_t page_offset) const;

  int count() const { return Get16(data_); }
  // i in 0..count(); i == count() is the slot with the last child.
  uint32_t child(int i) const { return Get32(data_ + SlotOffset(i)); }
  uint32_t recno(int i) const { return Get32(data_ + SlotOffset(i) + 4); }
  std::string_view key(int i) const {
    return {reinterpret_cast<const char*>(data_) + SlotOffset(i) + 8,
            static_cast<size_t>(layout_->key_size)};
  }

  void Decode(uint32_t page_offset, Node* node) const;
  // Whether the slot table is in the canonical arrangement EncodeNode
  // writes (slot i at the i-th place), so that entries can be added and
  // taken in place.
  bool InOrder() const;

 private:
  size_t SlotOffset(int i) const {
    return Get16(data_ + 2 + 2 * static_cast<size_t>(i));
  }

  const uint8_t* data_;
  const Layout* layout_;
};

// Writes a page in the canonical arrangement: slot table in order, items in
// key order, unused slots zero. Pre: node.items.size() <= layout.max_items and
// every key is layout.key_size bytes.
void EncodeNode(const Node& node, const Layout& layout, Page* page);

// Changes in place to a leaf page whose slot table is InOrder. On a page
// EncodeNode wrote, the result is byte for byte what EncodeNode writes for
// the changed node (elsewhere only bytes no reader looks at may differ).
// AddLeafEntry puts an entry at place i (pre: count < max_items,
// i <= count); TakeLeafEntry takes out the entry at place i (pre: i < count).
void AddLeafEntry(const Layout& layout, int i, uint32_t recno,
                  std::string_view key, Page* page);
void TakeLeafEntry(const Layout& layout, int i, Page* page);

}  // namespace stacja::ntx

#endif  // STACJA_ENGINE_NTX_PAGE_H_
