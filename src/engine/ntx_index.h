#ifndef STACJA_ENGINE_NTX_INDEX_H_
#define STACJA_ENGINE_NTX_INDEX_H_

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ntx_page.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/status.h"

namespace stacja {

namespace ntx {

// A callable borrowed for the length of one call: unlike std::function it
// never allocates.
template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
  FunctionRef(F&& f)  // NOLINT(google-explicit-constructor): stands in for f
      : callable_(const_cast<void*>(
            static_cast<const void*>(std::addressof(f)))),
        call_([](void* callable, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(callable))(
              std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const {
    return call_(callable_, std::forward<Args>(args)...);
  }

 private:
  void* callable_;
  R (*call_)(void*, Args...);
};

}  // namespace ntx

// An NTX index file shared with the station's other programs: a B-tree of
// (key, record number) entries in 1024-byte pages, where inner pages hold
// real entries too.
//
// Entries are ordered by key bytes (unsigned), then by record number, so
// records with equal keys come in record order. Keys given to any method are
// blank-padded or cut to key_size().
//
// Sharing: other processes may change the file between (and during) calls.
// Every call reads the header's version, which each writer increments, and
// drops cached pages when it moved. Updates take a one-byte lock at
// kLockOffset (an OFD lock, so it also excludes other objects of this
// process) for the duration of one change, waiting up to 5 s for it (then
// Locked) on the Clock given at opening. A read call is repeated, for up to 5 s (then Timeout), when the
// version moved under it or a writer held the lock as it finished.
//
// Pages freed by merges go on the file's chain of free pages (the header's
// next-free field) and are taken from it before the file grows, as the
// other programs keeping NTX files do (see AllocatePage). A unique index
// (unique()) is kept like any other: every record gets its entry.
//
// Memory: pages are read on demand through a cache of kInnerCachePages
// inner pages and, kept apart, leaf pages: room for the whole file and a
// quarter more (at least kCachePages, at most kMaxCachePages), so that a
// program working with an index for long reads each page once until
// another program changes the index. Nothing else grows with the file.
//
// A read call costs one read of the header's version when every page it
// needed was cached, and also one probe of the index lock when some came
// from the file (see ReadConsistently).
//
// Not thread-safe: one object is used by one thread at a time.
class NtxIndex {
 public:
  struct Entry {
    std::string key;
    uint32_t recno = 0;
    // The index's own order, given keys of equal length.
    friend auto operator<=>(const Entry&, const Entry&) = default;
  };

  static constexpr int64_t kLockOffset = 1'000'000'000;
  static constexpr size_t kCachePages = 128;
  static constexpr size_t kInnerCachePages = 512;
  // The leaves' part grows with the file up to this many pages (64 MiB).
  static constexpr size_t kMaxCachePages = 65536;

  // Writes a new index at `path` (replacing any file there) holding
  // `entries` in order. Pre: the caller holds the table exclusively.
  // key_size: 1..256; expression: 1..255 characters; record numbers >= 1 and
  // no (key, record) pair twice. A symbolic link at path is not followed
  // (IoError; the link and its target stay as they are).
  // Waits go through clock, file access through files.
  static Status Create(const std::string& path, std::string_view key_expression,
                       int key_size, int key_decimals,
                       const std::vector<Entry>& entries,
                       std::unique_ptr<NtxIndex>* out, Clock& clock,
                       Files& files = PosixFiles());

  // Opens an existing index; Corrupt when its header is not self-consistent.
  // Opens read-only when the file cannot be written (writable() false;
  // updates then fail).
  static Status Open(const std::string& path, std::unique_ptr<NtxIndex>* out,
                     Clock& clock, Files& files = PosixFiles());

  ~NtxIndex();
  NtxIndex(const NtxIndex&) = delete;
  NtxIndex& operator=(const NtxIndex&) = delete;

  const std::string& path() const { return path_; }
  bool writable() const { return writable_; }
  const std::string& key_expression() const { return header_.expression; }
  int key_size() const { return header_.layout.key_size; }
  int key_decimals() const { return header_.key_decimals; }
  bool unique() const { return header_.unique; }
  // The header version as of the last call on this object.
  uint16_t version() const { return header_.version; }

  // Navigation. Each call stands alone: it holds no position between calls,
  // so it stays right when other processes change the index in between.
  // `found` is false (and `out` untouched) when there is no such entry.
  Status First(Entry* out, bool* found);
  Status Last(Entry* out, bool* found);
  // The first entry ordered after (after.key, after.recno).
  Status Next(const Entry& after, Entry* out, bool* found);
  // The last entry ordered before (before.key, before.recno).
  Status Prev(const Entry& before, Entry* out, bool* found);
  // The first entry whose key, over the length of `prefix`, is >= `prefix`
  // (so the first of equal keys). `matches`: that key starts with `prefix`.
  Status Seek(std::string_view prefix, Entry* out, bool* found_any,
              bool* matches);
  // Whether the entry (key, recno) is there.
  Status Find(std::string_view key, uint32_t recno, bool* found);

  // Adds an entry; adding one that is already present changes nothing.
  Status Insert(std::string_view key, uint32_t recno);
  // Removes an entry; NotFound when it is not there.
  Status Remove(std::string_view key, uint32_t recno);
  // Moves record recno from old_key to new_key as one change (one lock, one
  // new version), so no reader sees the record missing in between. NotFound,
  // with nothing changed, when the old entry is not there; the same keys
  // change nothing.
  Status Replace(std::string_view old_key, std::string_view new_key,
                 uint32_t recno);

  // Walks the whole tree: page structure, strict (key, record) order, equal
  // leaf depth, record numbers in 1..record_count. Corrupt on the first
  // inconsistency. `entries` receives the number of entries.
  Status Check(uint32_t record_count, size_t* entries);

 private:
  struct PathStep;    // an inner page on the way down and the child taken
  struct CheckState;  // what Check carries across the walk
  class PageCache;

  NtxIndex(Files& files, Clock& clock, int fd, bool writable, std::string path,
           ntx::Header header);
  void SizeCacheTo(uint64_t file_size);

  std::string NormalizeKey(std::string_view key) const;
  // Whether a (validated) page is an inner one, with children.
  bool IsInner(const ntx::Page& page) const;

  // I/O and the cache.
  Status RefreshHeader();
  Status ReadVersion(uint16_t* version) const;
  Status ReadPage(uint32_t offset, const ntx::Page** page);
  Status ReadNode(uint32_t offset, ntx::Node* node);
  Status WriteNode(const ntx::Node& node);
  Status WritePage(uint32_t offset, const ntx::Page& page);
  Status FindEnd();
  Status AllocatePage(uint32_t* offset);
  // Lets go of a page during an update; it joins the free chain when the
  // update has written everything else.
  void FreePage(uint32_t offset);
  Status ChainFreedPages();
  Status WriteMutableHeader();

  // Runs a read operation until it completes without the file changing.
  Status ReadConsistently(ntx::FunctionRef<Status()> op);
  // Runs an update under the index lock and, when `op` says it changed
  // something, publishes it with a new version.
  Status Update(ntx::FunctionRef<Status(bool* changed)> op);
  Status Lock();
  void Unlock();

  template <typename Pred>
  Status FindFirst(Pred pred, Entry* out, bool* found);
  template <typename Pred>
  Status FindLast(Pred pred, Entry* out, bool* found);

  // Inner pages passed on a walk down, each with the child taken.
  using Trail = std::vector<std::pair<uint32_t, size_t>>;
  // Walks down from the root towards (key, recno) reading pages in place:
  // `trail` gets the inner pages passed; *offset is the page where the walk
  // stopped (holding the entry when *found, else the leaf where it belongs)
  // and *pos the place in it.
  Status Descend(const std::string& key, uint32_t recno, Trail* trail,
                 uint32_t* offset, size_t* pos, bool* found);
  // The trail's pages decoded, for changes that reach above the leaf.
  Status DecodeTrail(const Trail& trail, std::vector<PathStep>* path);
  Status InsertLocked(const std::string& key, uint32_t recno, bool* changed);
  Status RemoveLocked(const std::string& key, uint32_t recno);
  Status Rebalance(ntx::Node node, std::vector<PathStep>* path);
  Status ShiftToSibling(ntx::Node* node, const std::pair<uint32_t, size_t>& up,
                        bool* shifted);
  Status CheckSubtree(uint32_t offset, int depth, uint32_t record_count,
                      CheckState* state);

  Files& files_;
  Clock& clock_;
  int fd_;
  bool writable_;
  std::string path_;
  ntx::Header header_;
  std::unique_ptr<PageCache> cache_;
  uint64_t next_page_ = 0;    // allocation point during an update, 0 until
                              // the first page is allocated
  bool wrote_pages_ = false;  // during an update
  std::vector<uint32_t> freed_;  // pages let go of during an update
  int page_reads_ = 0;           // pages read from the file in this call
};

}  // namespace stacja

#endif  // STACJA_ENGINE_NTX_INDEX_H_
