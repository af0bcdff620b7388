#include "engine/ntx_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <list>
#include <unordered_map>

#include "platform/file_lock.h"

namespace stacja {

using ntx::Header;
using ntx::Item;
using ntx::kPageSize;
using ntx::Layout;
using ntx::Node;
using ntx::Page;
using ntx::PageView;

namespace {

// Budgets for waiting on other programs. Writers hold the index lock only
// for the moment of one change, so running out means a stuck program.
constexpr int kLockWaitMs = 5000;
constexpr int kReadWaitMs = 5000;
constexpr int kMaxBackoffMs = 20;

void Backoff(Clock& clock, int* delay_ms, int* waited_ms) {
  clock.SleepMs(*delay_ms);
  *waited_ms += *delay_ms;
  *delay_ms = std::min(*delay_ms * 2, kMaxBackoffMs);
}

}  // namespace

// Least recently used pages, keyed by file offset, in two parts of their
// own sizes: leaves, and the inner pages above them. Every seek passes
// through the inner pages, a small part of any index, and each leaf is
// wanted rarely, so leaves never push inner pages out.
class NtxIndex::PageCache {
 public:
  PageCache(size_t leaves, size_t inner) {
    parts_[0].capacity = leaves;
    parts_[1].capacity = inner;
  }

  // Lets the leaves' part grow to `leaves` (never shrinks).
  void GrowLeaves(size_t leaves) {
    parts_[0].capacity = std::max(parts_[0].capacity, leaves);
  }

  const Page* Find(uint32_t offset) {
    auto it = map_.find(offset);
    if (it == map_.end()) return nullptr;
    Entries& entries = parts_[it->second.inner].entries;
    entries.splice(entries.begin(), entries, it->second.where);
    return &it->second.where->second;
  }

  // The returned page stays valid until the next Put.
  const Page* Put(uint32_t offset, const Page& page, bool inner) {
    auto it = map_.find(offset);
    if (it != map_.end()) {
      Slot& slot = it->second;
      if (slot.inner == inner) {
        Entries& entries = parts_[inner].entries;
        slot.where->second = page;
        entries.splice(entries.begin(), entries, slot.where);
        return &slot.where->second;
      }
      // The page at this offset is of the other kind now.
      parts_[slot.inner].entries.erase(slot.where);
      map_.erase(it);
    }
    Part& part = parts_[inner];
    if (part.entries.size() < part.capacity) {
      part.entries.emplace_front(offset, page);
      map_.emplace(offset, Slot{part.entries.begin(), inner});
      return &part.entries.front().second;
    }
    // Full: the least recently used entry takes the new page, reusing its
    // list and map nodes rather than freeing and allocating them.
    auto last = std::prev(part.entries.end());
    auto node = map_.extract(last->first);
    last->first = offset;
    last->second = page;
    part.entries.splice(part.entries.begin(), part.entries, last);
    node.key() = offset;
    node.mapped() = Slot{last, inner};
    map_.insert(std::move(node));
    return &last->second;
  }

  void Clear() {
    parts_[0].entries.clear();
    parts_[1].entries.clear();
    map_.clear();
  }

 private:
  using Entries = std::list<std::pair<uint32_t, Page>>;
  struct Part {
    size_t capacity = 0;
    Entries entries;
  };
  struct Slot {
    Entries::iterator where;
    bool inner = false;
  };

  Part parts_[2];  // leaves, inner pages
  std::unordered_map<uint32_t, Slot> map_;
};

NtxIndex::NtxIndex(Files& files, Clock& clock, int fd, bool writable,
                   std::string path, Header header)
    : files_(files),
      clock_(clock),
      fd_(fd),
      writable_(writable),
      path_(std::move(path)),
      header_(std::move(header)),
      cache_(std::make_unique<PageCache>(kCachePages, kInnerCachePages)) {}

void NtxIndex::SizeCacheTo(uint64_t file_size) {
  // Room for every page of the file and a quarter more for growth, up to
  // the bound.
  const uint64_t pages = file_size / kPageSize;
  cache_->GrowLeaves(static_cast<size_t>(
      std::min<uint64_t>(pages + pages / 4, kMaxCachePages)));
}

NtxIndex::~NtxIndex() { files_.Close(fd_); }

Status NtxIndex::Open(const std::string& path, std::unique_ptr<NtxIndex>* out,
                      Clock& clock, Files& files) {
  bool writable = true;
  int fd = files.Open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    writable = false;
    fd = files.Open(path, O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return Status::FromErrno(errno, "open " + path);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    Status s = Status::FromErrno(errno, "stat " + path);
    files.Close(fd);
    return s;
  }
  Page page;
  size_t got = 0;
  Status s = ntx::PreadFull(files, fd, page.data(), page.size(), 0, &got, path);
  if (s.ok() && got < page.size()) {
    s = Status::Corrupt("index " + path + " is shorter than its header");
  }
  Header header;
  if (s.ok()) {
    s = ntx::DecodeHeader(page, static_cast<uint64_t>(st.st_size), &header);
  }
  if (!s.ok()) {
    files.Close(fd);
    if (s.code() == Status::Code::kCorrupt) {
      return Status::Corrupt("index " + path + ": " + s.message());
    }
    return s;
  }
  out->reset(
      new NtxIndex(files, clock, fd, writable, path, std::move(header)));
  (*out)->SizeCacheTo(static_cast<uint64_t>(st.st_size));
  return Status::Ok();
}

bool NtxIndex::IsInner(const Page& page) const {
  const PageView view(page.data(), header_.layout);
  return view.child(view.count()) != 0;
}

std::string NtxIndex::NormalizeKey(std::string_view key) const {
  std::string out(key.substr(0, static_cast<size_t>(key_size())));
  out.resize(static_cast<size_t>(key_size()), ' ');
  return out;
}

Status NtxIndex::RefreshHeader() {
  // The mutable fields plus the layout, which must not have changed under us.
  uint8_t bytes[22];
  size_t got = 0;
  Status s = ntx::PreadFull(files_, fd_, bytes, sizeof(bytes), 0, &got, path_);
  if (!s.ok()) return s;
  Header fresh;
  if (got == sizeof(bytes)) ntx::DecodeMutableHeader(bytes, &fresh);
  if (got < sizeof(bytes) || !ntx::ValidSignature(fresh.signature)) {
    return Status::Corrupt("index " + path_ + ": header overwritten");
  }
  const Layout& l = header_.layout;
  if (ntx::Get16(bytes + 12) != l.item_size ||
      ntx::Get16(bytes + 14) != l.key_size ||
      ntx::Get16(bytes + 18) != l.max_items ||
      ntx::Get16(bytes + 20) != l.half) {
    return Status::Corrupt("index " + path_ +
                           " was rebuilt with another key; open it again");
  }
  if (fresh.root < kPageSize || fresh.root % kPageSize != 0) {
    return Status::Corrupt("index " + path_ + ": bad root page offset " +
                           std::to_string(fresh.root));
  }
  if (fresh.version != header_.version) cache_->Clear();
  header_.version = fresh.version;
  header_.root = fresh.root;
  header_.next_free = fresh.next_free;
  return Status::Ok();
}

Status NtxIndex::ReadVersion(uint16_t* version) const {
  uint8_t bytes[4];
  size_t got = 0;
  Status s = ntx::PreadFull(files_, fd_, bytes, sizeof(bytes), 0, &got, path_);
  if (!s.ok()) return s;
  if (got < sizeof(bytes)) {
    return Status::Corrupt("index " + path_ + ": header lost");
  }
  *version = ntx::Get16(bytes + 2);
  return Status::Ok();
}

Status NtxIndex::ReadPage(uint32_t offset, const Page** page) {
  if (offset < kPageSize || offset % kPageSize != 0) {
    return Status::Corrupt("index " + path_ + ": bad page offset " +
                           std::to_string(offset));
  }
  if (const Page* hit = cache_->Find(offset)) {
    *page = hit;
    return Status::Ok();
  }
  Page fresh;
  size_t got = 0;
  ++page_reads_;
  Status s =
      ntx::PreadFull(files_, fd_, fresh.data(), fresh.size(), offset, &got, path_);
  if (!s.ok()) return s;
  if (got < fresh.size()) {
    return Status::Corrupt("index " + path_ + ": page at " +
                           std::to_string(offset) +
                           " lies beyond the end of the file");
  }
  s = PageView(fresh.data(), header_.layout).Validate(offset);
  if (!s.ok()) return Status::Corrupt("index " + path_ + ": " + s.message());
  *page = cache_->Put(offset, fresh, IsInner(fresh));
  return Status::Ok();
}

Status NtxIndex::ReadNode(uint32_t offset, Node* node) {
  const Page* page = nullptr;
  Status s = ReadPage(offset, &page);
  if (s.ok()) PageView(page->data(), header_.layout).Decode(offset, node);
  return s;
}

Status NtxIndex::WriteNode(const Node& node) {
  Page page;
  ntx::EncodeNode(node, header_.layout, &page);
  return WritePage(node.offset, page);
}

Status NtxIndex::WritePage(uint32_t offset, const Page& page) {
  wrote_pages_ = true;
  Status s = ntx::PwriteFull(files_, fd_, page.data(), page.size(), offset, path_);
  if (s.ok()) cache_->Put(offset, page, IsInner(page));
  return s;
}

Status NtxIndex::FindEnd() {
  if (next_page_ != 0) return Status::Ok();
  // New pages go after the end of the file as it is under the lock.
  struct stat st;
  if (fstat(fd_, &st) != 0) return Status::FromErrno(errno, "stat " + path_);
  next_page_ = (static_cast<uint64_t>(st.st_size) + kPageSize - 1) /
               kPageSize * kPageSize;
  SizeCacheTo(next_page_);
  return Status::Ok();
}

// Pages come from those freed earlier in this change, then from the file's
// chain of free pages, then from the end of the file.
//
// The chain: the header's next-free field names the first free page; a
// free page has no entries, and the child pointer of its first item (the
// slot its offset table names first) names the next free page, 0 ending
// the chain. That is how the other programs that keep NTX files chain and
// take them.
Status NtxIndex::AllocatePage(uint32_t* offset) {
  if (!freed_.empty()) {
    *offset = freed_.back();
    freed_.pop_back();
    return Status::Ok();
  }
  Status s = FindEnd();
  if (!s.ok()) return s;
  if (header_.next_free != 0) {
    const uint32_t head = header_.next_free;
    const Page* page = nullptr;
    uint32_t next = 0;
    bool sound = head != header_.root && ReadPage(head, &page).ok();
    if (sound) {
      const PageView view(page->data(), header_.layout);
      next = view.child(0);
      // A page with entries is not free, whatever points at it; a link
      // outside the file cannot be followed. Either way the chain is left
      // (its pages stay unused, as before) rather than trusted.
      sound = view.count() == 0 && next != head &&
              (next == 0 || (next >= kPageSize && next % kPageSize == 0 &&
                             next < next_page_));
    }
    header_.next_free = sound ? next : 0;
    wrote_pages_ = true;  // the header changes even if nothing else does
    if (sound) {
      *offset = head;
      return Status::Ok();
    }
  }
  if (next_page_ + kPageSize > (uint64_t{1} << 32)) {
    return Status::IoError("index " + path_ + " would exceed 4 GB");
  }
  *offset = static_cast<uint32_t>(next_page_);
  next_page_ += kPageSize;
  return Status::Ok();
}

void NtxIndex::FreePage(uint32_t offset) { freed_.push_back(offset); }

Status NtxIndex::ChainFreedPages() {
  while (!freed_.empty()) {
    Node free;
    free.offset = freed_.back();
    free.right_child = header_.next_free;  // slot 0's child: the next one
    Status s = WriteNode(free);
    if (!s.ok()) return s;
    header_.next_free = free.offset;
    freed_.pop_back();
  }
  return Status::Ok();
}

Status NtxIndex::WriteMutableHeader() {
  uint8_t bytes[10];
  ntx::Put16(bytes, header_.version);
  ntx::Put32(bytes + 2, header_.root);
  ntx::Put32(bytes + 6, header_.next_free);
  return ntx::PwriteFull(files_, fd_, bytes, sizeof(bytes), 2, path_);
}

Status NtxIndex::Lock() {
  int delay_ms = 1;
  int waited_ms = 0;
  for (;;) {
    Status s = TryLockRange(fd_, kLockOffset, 1, LockKind::kWrite);
    if (s.code() != Status::Code::kLocked) {
      return s.ok() ? s : Status::IoError("lock " + path_ + ": " + s.message());
    }
    if (waited_ms >= kLockWaitMs) {
      return Status::Locked("index " + path_ +
                            " stays locked by another program");
    }
    Backoff(clock_, &delay_ms, &waited_ms);
  }
}

void NtxIndex::Unlock() { (void)UnlockRange(fd_, kLockOffset, 1); }

// The version is read once per call, after the call's work. Pages that
// came from the cache belong to the version the cache was filled under (the
// cache is dropped whenever the version is seen to move), so an answer made
// of them alone stands if the version has not moved since: it is the index
// as of its latest published change, even if a writer is busy with the
// next. An answer that read pages from the file may have met a change being
// made, so it also needs the index lock free (a writer holds it from its
// first page write to the version bump). Otherwise the header is read
// again and the call repeated.
Status NtxIndex::ReadConsistently(ntx::FunctionRef<Status()> op) {
  int delay_ms = 1;
  int waited_ms = 0;
  bool refresh = false;
  bool moved_once = false;
  for (;;) {
    if (refresh) {
      Status s = RefreshHeader();
      if (!s.ok()) return s;
    }
    const uint16_t seen = header_.version;
    page_reads_ = 0;
    Status result = op();
    uint16_t now = 0;
    Status s = ReadVersion(&now);
    if (!s.ok()) return s;
    bool settled = now == seen;
    if (settled && page_reads_ > 0) {
      settled = !RangeLockedElsewhere(fd_, kLockOffset, 1);
    }
    if (settled) return result;
    cache_->Clear();  // may hold pages of another version or a half-made one
    refresh = true;
    if (now != seen && !moved_once) {
      // Changed since the last call: read the new header and go again at
      // once (most calls meet a finished change, not one under way).
      moved_once = true;
      continue;
    }
    if (waited_ms >= kReadWaitMs) {
      return Status::Timeout("index " + path_ +
                             " kept changing while being read");
    }
    Backoff(clock_, &delay_ms, &waited_ms);
  }
}

Status NtxIndex::Update(ntx::FunctionRef<Status(bool* changed)> op) {
  if (!writable_) return Status::IoError("index " + path_ + " is read-only");
  Status s = Lock();
  if (!s.ok()) return s;
  s = RefreshHeader();
  next_page_ = 0;  // found on the first allocation (most changes make none)
  wrote_pages_ = false;
  freed_.clear();
  bool changed = false;
  if (s.ok()) s = op(&changed);
  // Pages a change let go of join the free chain once nothing points at
  // them any more; after a failure part-way they may still be pointed at,
  // so they stay where they are, unused.
  if (s.ok()) s = ChainFreedPages();
  freed_.clear();
  if (changed || wrote_pages_) {
    // Published even after a failure part-way, so nobody keeps stale pages.
    ++header_.version;
    Status w = WriteMutableHeader();
    if (s.ok()) s = w;
  }
  Unlock();
  return s;
}

template <typename Pred>
Status NtxIndex::FindFirst(Pred pred, Entry* out, bool* found) {
  *found = false;
  Entry best;
  bool have = false;
  uint32_t offset = header_.root;
  for (int depth = 0; depth < ntx::kMaxDepth; ++depth) {
    const Page* page = nullptr;
    Status s = ReadPage(offset, &page);
    if (!s.ok()) return s;
    const PageView view(page->data(), header_.layout);
    int lo = 0;
    int hi = view.count();
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (pred(view.key(mid), view.recno(mid))) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    // Entries below this page's item lo lie between it and its predecessor.
    if (lo < view.count()) {
      best.key.assign(view.key(lo));
      best.recno = view.recno(lo);
      have = true;
    }
    offset = view.child(lo);
    if (offset == 0) {
      if (have) *out = std::move(best);
      *found = have;
      return Status::Ok();
    }
  }
  return Status::Corrupt("index " + path_ +
                         " is deeper than any valid index (a cycle?)");
}

template <typename Pred>
Status NtxIndex::FindLast(Pred pred, Entry* out, bool* found) {
  *found = false;
  Entry best;
  bool have = false;
  uint32_t offset = header_.root;
  for (int depth = 0; depth < ntx::kMaxDepth; ++depth) {
    const Page* page = nullptr;
    Status s = ReadPage(offset, &page);
    if (!s.ok()) return s;
    const PageView view(page->data(), header_.layout);
    int lo = 0;
    int hi = view.count();
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (pred(view.key(mid), view.recno(mid))) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo > 0) {
      best.key.assign(view.key(lo - 1));
      best.recno = view.recno(lo - 1);
      have = true;
    }
    offset = view.child(lo);
    if (offset == 0) {
      if (have) *out = std::move(best);
      *found = have;
      return Status::Ok();
    }
  }
  return Status::Corrupt("index " + path_ +
                         " is deeper than any valid index (a cycle?)");
}

Status NtxIndex::First(Entry* out, bool* found) {
  return ReadConsistently([&] {
    return FindFirst([](std::string_view, uint32_t) { return true; }, out,
                     found);
  });
}

Status NtxIndex::Last(Entry* out, bool* found) {
  return ReadConsistently([&] {
    return FindLast([](std::string_view, uint32_t) { return true; }, out,
                    found);
  });
}

Status NtxIndex::Next(const Entry& after, Entry* out, bool* found) {
  const std::string key = NormalizeKey(after.key);
  const uint32_t recno = after.recno;
  auto beyond = [&](std::string_view k, uint32_t r) {
    return ntx::CompareEntries(k, r, key, recno) > 0;
  };
  return ReadConsistently([&] { return FindFirst(beyond, out, found); });
}

Status NtxIndex::Prev(const Entry& before, Entry* out, bool* found) {
  const std::string key = NormalizeKey(before.key);
  const uint32_t recno = before.recno;
  auto below = [&](std::string_view k, uint32_t r) {
    return ntx::CompareEntries(k, r, key, recno) < 0;
  };
  return ReadConsistently([&] { return FindLast(below, out, found); });
}

Status NtxIndex::Find(std::string_view key, uint32_t recno, bool* found) {
  const std::string normalized = NormalizeKey(key);
  *found = false;
  return ReadConsistently([&] {
    Trail trail;
    uint32_t offset = 0;
    size_t pos = 0;
    return Descend(normalized, recno, &trail, &offset, &pos, found);
  });
}

Status NtxIndex::Seek(std::string_view prefix, Entry* out, bool* found_any,
                      bool* matches) {
  const std::string wanted(prefix.substr(0, static_cast<size_t>(key_size())));
  auto at_or_after = [&](std::string_view k, uint32_t) {
    return k.substr(0, wanted.size()).compare(wanted) >= 0;
  };
  *matches = false;
  Status s =
      ReadConsistently([&] { return FindFirst(at_or_after, out, found_any); });
  if (s.ok() && *found_any) {
    *matches = out->key.compare(0, wanted.size(), wanted) == 0;
  }
  return s;
}

}  // namespace stacja
