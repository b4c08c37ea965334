// NTX index files: a B-tree of 1024-byte pages.
#include <cstring>

#include "platform/table/internal.h"

namespace tamrel::table::detail {
namespace {

// Keeps sorted entries of key and record number in a page tree on disk, and finds, adds, removes
// and walks them. Begin takes the file lock, rereads the header and empties cache_; changes then
// gather in cache_ and dirty_ until the outermost End writes the pages and, last, the header. A
// mark put in the header before the first change is cleared by that last write, so a mark that
// Begin finds means an unfinished write, and Repair empties the file and refills it through
// rebuild_. Abandon drops the pending pages and leaves the mark. Pages are named by byte offset,
// and child 0 means no child.
constexpr int kPage = 1024;
// Set in the header's unused tail while a write is under way; other NTX readers ignore it.
constexpr int kMarkAt = 1016;
constexpr char kMark[8] = {'T', 'M', 'R', 'L', 'W', 'R', 'I', 'T'};
// Pages a write keeps in memory before it writes them out (index creation, rebuilds).
constexpr std::size_t kCachePages = 4096;

// Numbers are little-endian. The cast to unsigned char matters where char is signed: a byte 0x80
// would otherwise widen to a negative value and spoil the upper bits.
uint16_t Get16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
uint32_t Get32(const char* p) {
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
         (static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24);
}
// Keeps only the low 16 bits, so callers must pass values that fit: 0x1234 is stored as 34 12.
void Put16(char* p, uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

[[noreturn]] void Damaged(const std::string& path, const std::string& why) {
  Fail("Индексный файл " + path + " повреждён: " + why, path);
}

// Bounds the descent of a write so that a page pointing back up is an error, not a crash.
class Descent {
 public:
  // The count is undone by hand before the throw, because the destructor does not run for an
  // object whose constructor failed. Otherwise it falls on every way out, exceptions included.
  Descent(int& depth, const std::string& path) : depth_(depth) {
    if (++depth_ > 64) {
      --depth_;
      Damaged(path, "зацикленное дерево");
    }
  }
  ~Descent() { --depth_; }
  Descent(const Descent&) = delete;
  Descent& operator=(const Descent&) = delete;

 private:
  int& depth_;
};

}  // namespace

// Lays down a header and one empty root page, which is the smallest file Open accepts. The key
// length and the page limits derived from it are fixed here for the life of the file.
std::unique_ptr<Ntx> Ntx::Create(const std::string& path, const std::string& expr, int keyLen,
                                 int decimals, bool unique) {
  if (keyLen < 1 || keyLen > 256)
    Fail("Недопустимая длина ключа (" + std::to_string(keyLen) + ") индекса " + path, path);
  // The header gives the expression bytes 22 to 277. At most 255 characters leave a zero byte at
  // the end for Open's strnlen.
  if (expr.size() > 255) Fail("Слишком длинное ключевое выражение индекса " + path, path);
  std::unique_ptr<Ntx> n(new Ntx());
  std::string error;
  if (!n->file_.Create(path, &error)) Fail(error, path);
  n->path_ = path;
  n->expr_ = expr;
  n->keyLen_ = keyLen;
  n->decimals_ = decimals;
  n->unique_ = unique;
  // An entry costs keyLen + 8 bytes plus a 2-byte offset, after a 2-byte count; one slot is held
  // back for the rightmost child. For keyLen 10: 1022 / 20 = 51, less 1 is 50 keys, half 25. For
  // keyLen 8: 1022 / 18 = 56, less 1 is 55, made even as 54, so that a split leaves two equal
  // halves.
  int maxKeys = (kPage - 2) / (keyLen + 10) - 1;
  if (maxKeys % 2) --maxKeys;
  n->maxKeys_ = maxKeys;
  n->half_ = maxKeys / 2;
  std::vector<char> header(kPage, 0);
  Put16(&header[0], 6);
  Put16(&header[2], 1);
  Put32(&header[4], kPage);
  Put32(&header[8], 0);
  Put16(&header[12], keyLen + 8);
  Put16(&header[14], keyLen);
  Put16(&header[16], decimals);
  Put16(&header[18], maxKeys);
  Put16(&header[20], maxKeys / 2);
  std::memcpy(&header[22], expr.data(), expr.size());
  header[278] = unique ? 1 : 0;
  // Marked until the first complete write: a creation cut short is rebuilt on next use.
  std::memcpy(&header[kMarkAt], kMark, sizeof kMark);
  if (!n->file_.WriteAt(0, header.data(), header.size())) Fail("Не удалось записать индекс " + path, path);
  n->header_ = header;
  n->markOnDisk_ = true;
  n->root_ = kPage;
  n->cache_[kPage] = NtxPage{};
  n->dirty_.insert(kPage);
  // The root page must be on disk before the header write that clears the mark.
  n->FlushPages();
  n->WriteHeader(true);
  return n;
}

// Reads the fixed properties of the index (key length, page limits, expression, uniqueness) once.
// ReadHeader takes the parts that writers change, and runs again at each outermost Begin.
std::unique_ptr<Ntx> Ntx::Open(const std::string& path, bool writable) {
  std::unique_ptr<Ntx> n(new Ntx());
  std::string error;
  // Read-write where the file allows even for a reader, so that it can mend an index that a
  // dead writer left half-written.
  if (!n->file_.Open(path, true, &error) && !n->file_.Open(path, false, &error)) Fail(error, path);
  // The file may be open for writing while the index is not: allowWrite_ stops changes asked for
  // by the caller, whereas Repair looks at the file itself.
  n->allowWrite_ = writable && n->file_.Writable();
  n->path_ = path;
  long long size = n->file_.Size();
  if (size < 2 * kPage) Damaged(path, "файл короче заголовка и корневой страницы");
  n->header_.assign(kPage, 0);
  if (n->file_.ReadAt(0, n->header_.data(), kPage) != kPage) Damaged(path, "не удалось прочитать заголовок");
  const char* h = n->header_.data();
  n->signature_ = Get16(h);
  n->keyLen_ = Get16(h + 14);
  n->decimals_ = Get16(h + 16);
  n->maxKeys_ = Get16(h + 18);
  n->half_ = Get16(h + 20);
  if (n->keyLen_ < 1 || n->keyLen_ > 256 || Get16(h + 12) != n->keyLen_ + 8)
    Damaged(path, "неверная длина ключа");
  // The offset table and maxKeys + 1 slots must fit in the page, since FlushPages fills a fixed
  // buffer of that size on the strength of this test.
  if (n->maxKeys_ < 2 || 2 + (n->maxKeys_ + 1) * (n->keyLen_ + 10) > kPage)
    Damaged(path, "неверное число ключей на странице");
  // half_ may not exceed half of maxKeys_: FixChild merges a page of at most half_ - 1 keys, a
  // separator and a page of at most half_ keys, and the sum must not pass maxKeys_.
  if (n->half_ < 1 || n->half_ > n->maxKeys_ / 2) n->half_ = n->maxKeys_ / 2;
  n->expr_.assign(h + 22, strnlen(h + 22, 256));
  while (!n->expr_.empty() && n->expr_.back() == ' ') n->expr_.pop_back();
  n->unique_ = h[278] != 0;
  n->ReadHeader();
  return n;
}

// Sets the mark from outside, without an Ntx object, so that the next Begin on the file takes the
// rebuild path. A file that cannot be opened for writing is passed over in silence; a failed write
// is reported.
void Ntx::MarkStale(const std::string& path) {
  os::File f;
  if (!f.Open(path, true)) return;
  bool ok;
  {
    // Waiting for the exclusive lock keeps the mark from landing in the middle of another writer's
    // work, whose last header write would wipe it out.
    const os::RangeLock writing = os::RangeLock::Wait(f, kIndexByte, 1, os::File::LockKind::Exclusive);
    ok = f.WriteAt(kMarkAt, kMark, sizeof kMark);
  }
  if (!ok) Fail("Не удалось записать индекс " + path, path);
}

void Ntx::ReadHeader() {
  header_.resize(kPage);
  if (file_.ReadAt(0, header_.data(), kPage) != kPage) Damaged(path_, "не удалось прочитать заголовок");
  const char* h = header_.data();
  markOnDisk_ = std::memcmp(h + kMarkAt, kMark, sizeof kMark) == 0;
  version_ = Get16(h + 2);
  root_ = Get32(h + 4);
  free_ = Get32(h + 8);
  long long size = file_.Size();
  // The root has to be a whole page past the header and inside the file. With a file of 2048 bytes
  // only 1024 passes.
  if (root_ < static_cast<uint32_t>(kPage) || root_ % kPage != 0 || root_ + kPage > size)
    Damaged(path_, "неверный адрес корневой страницы");
}

// Scopes nest by depth_: the outermost call does all the work and inner ones share its lock and
// cache. That lets a rebuild or a bulk load call Insert many times under one lock.
void Ntx::Begin(bool write) {
  if (depth_++ > 0) {
    // A write inside a plain read is refused, because the lock held is only shared. The count is
    // taken back first, so the outer scope still ends properly.
    if (write && !writeLocked_) {
      --depth_;
      Fail("Индекс " + path_ + ": запись внутри чтения", path_);
    }
    return;
  }
  if (write && !allowWrite_) {
    depth_ = 0;
    Fail("Индекс " + path_ + " открыт только для чтения", path_);
  }
  // Held here until Begin has read the header, then handed to the index until End.
  os::RangeLock held;
  if (locking_) held = os::RangeLock::Wait(file_, kIndexByte, 1, write ? os::File::LockKind::Exclusive : os::File::LockKind::Shared);
  writeLocked_ = write;
  broken_ = false;
  // Pages cached by an earlier scope may have been changed by another process since its lock was
  // let go, so nothing is carried over.
  cache_.clear();
  dirty_.clear();
  headerDirty_ = false;
  // Bound and BoundBack raise this counter without a guard and leave it raised when they throw; a
  // new scope starts it at zero.
  recursion_ = 0;
  try {
    ReadHeader();
    if (markOnDisk_) {
      // A live writer holds the write lock all the while its mark is set, so a mark seen
      // under our lock was left by a writer that died: the tree may be half-written.
      if (!writeLocked_) {
        if (!file_.Writable())
          Damaged(path_, "запись в индекс была прервана, а файл доступен только для чтения");
        if (locking_) {
          // The shared lock goes before the exclusive one is awaited: two readers that both kept
          // theirs would wait for each other forever.
          held.Release();
          held = os::RangeLock::Wait(file_, kIndexByte, 1, os::File::LockKind::Exclusive);
        }
        writeLocked_ = true;
        // Between the two locks another process may have mended the index, so the header and its
        // mark are read again before deciding on a repair.
        ReadHeader();
      }
      if (markOnDisk_) Repair();
    }
    // The mark goes to disk before any page can. After a repair it is there already and stays
    // until End.
    if (write && !markOnDisk_) SetMark();
  } catch (...) {
    // The lock is still in held at this point and goes with it as the exception leaves; the
    // counters and the cache are put back so that the next Begin starts as an outermost one.
    depth_ = 0;
    writeLocked_ = false;
    cache_.clear();
    dirty_.clear();
    throw;
  }
  lock_ = std::move(held);
}

// Only the outermost call writes. Pages go first and the header last, as the header write both
// publishes the new root and clears the mark.
void Ntx::End() {
  if (--depth_ > 0) return;
  const os::RangeLock held = std::move(lock_);  // let go however the flush ends
  try {
    // After an inner Abandon broken_ is set, so nothing is written and the mark stays: the next
    // Begin rebuilds instead of trusting a partial tree.
    if (writeLocked_ && !broken_) {
      FlushPages();
      // A scope that changed nothing still has to rewrite the header when a mark is on disk, or
      // the next user would rebuild for no reason.
      if (headerDirty_ || markOnDisk_) WriteHeader(true);
    }
  } catch (...) {
    cache_.clear();
    dirty_.clear();
    broken_ = false;
    writeLocked_ = false;
    throw;
  }
  cache_.clear();
  broken_ = false;
  writeLocked_ = false;
}

void Ntx::Abandon() {
  // The pending pages are dropped; a mark already on disk stays for the next user to see.
  broken_ = true;
  // The depth is already 0 when the exception came from the outermost End itself, which has then
  // cleaned up and given back the lock.
  if (depth_ <= 0 || --depth_ > 0) return;
  lock_.Release();
  cache_.clear();
  dirty_.clear();
  broken_ = false;
  writeLocked_ = false;
  bulk_ = false;
}

// An empty read is enough, because the repair of a marked index happens on entry.
void Ntx::Check() {
  Reading([] { return 0; });
}

void Ntx::SetMark() {
  if (!file_.WriteAt(kMarkAt, kMark, sizeof kMark)) Fail("Не удалось записать индекс " + path_, path_);
  // The copy in memory gets the mark too, so that a later WriteHeader(false), which writes the
  // whole header from it, keeps the mark.
  std::memcpy(header_.data() + kMarkAt, kMark, sizeof kMark);
  markOnDisk_ = true;
}

void Ntx::WriteHeader(bool clearMark) {
  // The version moves on with each changed header, and always for the header written at the end of
  // a repair; merely clearing the mark leaves it alone.
  if (headerDirty_ || !clearMark) ++version_;
  char* h = header_.data();
  Put16(h, signature_);
  Put16(h + 2, version_);
  Put32(h + 4, root_);
  Put32(h + 8, free_);
  if (clearMark) std::memset(h + kMarkAt, 0, sizeof kMark);
  if (!file_.WriteAt(0, h, kPage)) Fail("Не удалось записать индекс " + path_, path_);
  headerDirty_ = false;
  markOnDisk_ = !clearMark && markOnDisk_;
}

// Runs inside Begin, with depth_ at 1 and the write lock held, so the Insert calls made by
// rebuild_ nest in this scope. Without a rebuild function the index is reported as damaged.
void Ntx::Repair() {
  if (!rebuild_) Damaged(path_, "запись в индекс была прервана; перестройте индекс");
  LogRepair("Индекс " + path_ + " не был дописан прерванной записью и перестроен по таблице");
  cache_.clear();
  dirty_.clear();
  free_ = 0;
  root_ = kPage;
  // Cutting the file to the header and one page drops the old tree and the free list together;
  // that is why free_ is reset above.
  if (!file_.Truncate(2 * kPage)) Fail("Не удалось записать индекс " + path_, path_);
  cache_[kPage] = NtxPage{};
  dirty_.insert(kPage);
  headerDirty_ = true;
  // The mark stays on disk until the rebuilt tree is written: a rebuild cut short is redone.
  const bool wasBulk = bulk_;
  bulk_ = true;
  try {
    rebuild_(*this);
  } catch (...) {
    bulk_ = wasBulk;
    throw;
  }
  bulk_ = wasBulk;
  FlushPages();
  // The new root is stored with the mark still set. The End of the scope that found the mark
  // clears it, even when that scope only reads.
  WriteHeader(false);
}

void Ntx::BeginBulk() {
  Begin(true);
  bulk_ = true;
}

void Ntx::EndBulk() {
  bulk_ = false;
  End();
}

// Gives the cached page or reads and checks it. The reference points into cache_, so it is dead
// once the page is erased, the cache cleared or the page freed.
NtxPage& Ntx::Page(uint32_t off) {
  auto it = cache_.find(off);
  if (it != cache_.end()) return it->second;
  if (off < static_cast<uint32_t>(kPage) || off % kPage != 0) Damaged(path_, "неверный адрес страницы");
  char buf[kPage];
  if (file_.ReadAt(off, buf, kPage) != kPage) Damaged(path_, "страница за концом файла");
  NtxPage page;
  int count = Get16(buf);
  if (count > maxKeys_) Damaged(path_, "неверное число ключей на странице");
  const int itemSize = keyLen_ + 8;
  page.items.resize(count);
  for (int i = 0; i <= count; ++i) {
    int itemOff = Get16(buf + 2 + 2 * i);
    // Entries are found through the offset table and need not lie in order. The last slot holds
    // only the rightmost child, so 4 bytes must fit there instead of a full entry.
    if (itemOff < 2 || itemOff + (i < count ? itemSize : 4) > kPage) Damaged(path_, "неверное смещение ключа");
    uint32_t child = Get32(buf + itemOff);
    if (i == count) {
      page.right = child;
    } else {
      page.items[i].child = child;
      page.items[i].rec = Get32(buf + itemOff + 4);
      page.items[i].key.assign(buf + itemOff + 8, keyLen_);
    }
  }
  return cache_.emplace(off, std::move(page)).first->second;
}

// Takes the head of the free list, or else a page past the end. The new page exists only in the
// cache until the next flush.
uint32_t Ntx::Allocate() {
  uint32_t off;
  if (free_ != 0) {
    off = free_;
    // A damaged list must not send a page over the header or a live page.
    if (off < static_cast<uint32_t>(kPage) || off % kPage != 0 || off == root_ || cache_.count(off))
      Damaged(path_, "неверный список свободных страниц");
    char next[4];
    if (file_.ReadAt(off, next, 4) != 4) Damaged(path_, "неверный список свободных страниц");
    // The first four bytes of a free page hold the offset of the next free one; FreePage writes
    // them.
    free_ = Get32(next);
  } else {
    long long size = file_.Size();
    // Rounds up to a whole page, then steps past cached pages, which the file size does not count
    // yet. With a file of 3072 bytes and an unwritten page at 3072, the result is 4096.
    uint32_t end = static_cast<uint32_t>((size + kPage - 1) / kPage * kPage);
    off = end;
    // A page beyond the cached ones that are not yet written.
    for (auto& [o, p] : cache_)
      if (o >= off) off = o + kPage;
  }
  headerDirty_ = true;
  cache_[off] = NtxPage{};
  dirty_.insert(off);
  return off;
}

// Links the page in at the head of the free list. It is written at once rather than queued, so it
// must leave dirty_ first, or FlushPages would look for a page no longer cached.
void Ntx::FreePage(uint32_t off) {
  cache_.erase(off);
  dirty_.erase(off);
  char buf[kPage];
  std::memset(buf, 0, kPage);
  Put32(buf, free_);
  if (!file_.WriteAt(off, buf, kPage)) Fail("Не удалось записать индекс " + path_, path_);
  free_ = off;
  headerDirty_ = true;
}

void Ntx::FlushPages() {
  const int itemSize = keyLen_ + 8;
  // Slots start right after the offset table: for 50 keys at 2 + 2 * 51 = 104. All offsets are
  // written, used or not, and slot number items.size() carries the rightmost child.
  const int base = 2 + 2 * (maxKeys_ + 1);
  char buf[kPage];
  for (uint32_t off : dirty_) {
    const NtxPage& p = cache_.at(off);
    std::memset(buf, 0, kPage);
    Put16(buf, static_cast<uint32_t>(p.items.size()));
    for (int i = 0; i <= maxKeys_; ++i) Put16(buf + 2 + 2 * i, base + i * itemSize);
    for (std::size_t i = 0; i < p.items.size(); ++i) {
      char* item = buf + base + i * itemSize;
      Put32(item, p.items[i].child);
      Put32(item + 4, p.items[i].rec);
      std::memcpy(item + 8, p.items[i].key.data(), keyLen_);
    }
    Put32(buf + base + p.items.size() * itemSize, p.right);
    if (!file_.WriteAt(off, buf, kPage)) Fail("Не удалось записать индекс " + path_, path_);
    headerDirty_ = true;
  }
  dirty_.clear();
}

void Ntx::Sync() {
  if (file_.Writable()) file_.Sync();
}

// The record number breaks ties, so equal keys have a fixed order and a single entry can be found
// among duplicates. Both keys must hold at least keyLen_ bytes, as the length is not checked.
int Ntx::Cmp(const std::string& ka, uint32_t ra, const std::string& kb, uint32_t rb) const {
  int c = std::memcmp(ka.data(), kb.data(), keyLen_);
  if (c != 0) return c < 0 ? -1 : 1;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// Inserts below the page and returns the entry to add to the parent if the page split, else
// nothing. An entry already present changes nothing and sets exists.
std::optional<NtxItem> Ntx::InsertRec(uint32_t off, NtxItem item, bool& exists) {
  Descent guard(recursion_, path_);
  NtxPage* p = &Page(off);
  std::size_t i = 0;
  while (i < p->items.size() && Cmp(p->items[i].key, p->items[i].rec, item.key, item.rec) < 0) ++i;
  if (i < p->items.size() && Cmp(p->items[i].key, p->items[i].rec, item.key, item.rec) == 0) {
    exists = true;
    return std::nullopt;
  }
  if (p->IsLeaf()) {
    item.child = 0;
    p->items.insert(p->items.begin() + i, std::move(item));
  } else {
    auto up = InsertRec(ChildAt(*p, i), std::move(item), exists);
    if (!up) return std::nullopt;
    p = &Page(off);
    // The promoted entry points at the new left page and goes in at i. What stood at i still
    // points at the old page, which now holds the upper half.
    p->items.insert(p->items.begin() + i, std::move(*up));
  }
  MarkDirty(off);
  if (static_cast<int>(p->items.size()) <= maxKeys_) return std::nullopt;
  // Split: the new page takes the lower half, this page keeps the upper half, so the
  // parent's pointer to this page stays right.
  std::size_t mid = p->items.size() / 2;
  uint32_t leftOff = Allocate();
  p = &Page(off);
  NtxPage& left = Page(leftOff);
  // The middle entry moves up and its child becomes the rightmost child of the left page. With
  // maxKeys_ 2 and entries a, b, c: mid is 1, left gets a, b goes up, this page keeps c.
  NtxItem promoted = p->items[mid];
  left.items.assign(p->items.begin(), p->items.begin() + mid);
  left.right = promoted.child;
  p->items.erase(p->items.begin(), p->items.begin() + mid + 1);
  promoted.child = leftOff;
  return promoted;
}

void Ntx::Insert(const std::string& key, uint32_t rec) {
  Begin(true);
  try {
    if (cache_.size() > kCachePages) {
      // A long write (creation, rebuild) keeps memory bounded; the mark covers what is out.
      FlushPages();
      cache_.clear();
    }
    if (unique_) {
      // In a unique index the first record with a key wins; a later one is dropped without an
      // error, and the caller is not told.
      auto at = Bound(root_, key, 0, 0);
      if (at && std::memcmp(at->key.data(), key.data(), keyLen_) == 0) {
        End();
        return;
      }
    }
    bool exists = false;
    auto up = InsertRec(root_, NtxItem{0, rec, key}, exists);
    if (up) {
      // The root split, so the tree grows by one level: the new root has one entry, whose child is
      // the lower half, and the old root on its right.
      uint32_t newRoot = Allocate();
      NtxPage& r = Page(newRoot);
      r.items.push_back(*up);
      r.right = root_;
      root_ = newRoot;
      headerDirty_ = true;
    }
  } catch (...) {
    Abandon();  // a half-done change is not written
    throw;
  }
  End();
}

// Refills child ci, left with fewer than half_ keys. A sibling with more than half_ gives one key
// through the parent; otherwise two neighbours become one page, which can leave the parent short
// for its own caller to fix.
void Ntx::FixChild(uint32_t parentOff, std::size_t ci) {
  NtxPage& P = Page(parentOff);
  uint32_t co = ChildAt(P, ci);
  NtxPage& C = Page(co);
  if (ci > 0) {
    uint32_t lo = ChildAt(P, ci - 1);
    NtxPage& L = Page(lo);
    if (static_cast<int>(L.items.size()) > half_) {
      NtxItem& s = P.items[ci - 1];
      // The separator comes down in front of C and takes over L's rightmost child, whose keys lie
      // between the two; L's last key goes up in its place. Order is kept on both sides.
      C.items.insert(C.items.begin(), NtxItem{L.right, s.rec, s.key});
      L.right = L.items.back().child;
      s.key = L.items.back().key;
      s.rec = L.items.back().rec;
      L.items.pop_back();
      MarkDirty(parentOff), MarkDirty(co), MarkDirty(lo);
      return;
    }
  }
  if (ci < P.items.size()) {
    uint32_t ro = ChildAt(P, ci + 1);
    NtxPage& R = Page(ro);
    if (static_cast<int>(R.items.size()) > half_) {
      NtxItem& s = P.items[ci];
      C.items.push_back(NtxItem{C.right, s.rec, s.key});
      C.right = R.items.front().child;
      s.key = R.items.front().key;
      s.rec = R.items.front().rec;
      R.items.erase(R.items.begin());
      MarkDirty(parentOff), MarkDirty(co), MarkDirty(ro);
      return;
    }
  }
  // A parent without keys has one child only, so there is no neighbour to merge with.
  if (P.items.empty()) return;
  std::size_t j = ci > 0 ? ci - 1 : ci;  // merge children j and j+1
  uint32_t lo = ChildAt(P, j), ro = ChildAt(P, j + 1);
  NtxPage& L = Page(lo);
  NtxPage& R = Page(ro);
  NtxItem s = P.items[j];
  L.items.push_back(NtxItem{L.right, s.rec, s.key});
  L.items.insert(L.items.end(), R.items.begin(), R.items.end());
  L.right = R.right;
  P.items.erase(P.items.begin() + j);
  // The entry removed pointed at the left page, and the next pointer still names the right one. It
  // is turned to the left page before the right one is freed.
  if (j < P.items.size())
    P.items[j].child = lo;
  else
    P.right = lo;
  MarkDirty(parentOff), MarkDirty(lo);
  FreePage(ro);
}

// Removes one exact pair of key and record and tells whether it was there. Children are refilled
// on the way back up, after the removal below them is complete.
bool Ntx::RemoveRec(uint32_t off, const std::string& key, uint32_t rec) {
  Descent guard(recursion_, path_);
  NtxPage* p = &Page(off);
  std::size_t i = 0;
  while (i < p->items.size() && Cmp(p->items[i].key, p->items[i].rec, key, rec) < 0) ++i;
  bool here = i < p->items.size() && Cmp(p->items[i].key, p->items[i].rec, key, rec) == 0;
  if (p->IsLeaf()) {
    if (!here) return false;
    p->items.erase(p->items.begin() + i);
    MarkDirty(off);
    return true;
  }
  uint32_t child = ChildAt(*p, i);
  bool found;
  if (here) {
    // Replace by the predecessor, then remove the predecessor from the left subtree.
    uint32_t o = child;
    // The largest entry of the left subtree is reached by following right pointers down to a leaf;
    // the step limit stops a loop in the pointers.
    for (int steps = 0; !Page(o).IsLeaf(); ++steps) {
      if (steps > 64) Damaged(path_, "зацикленное дерево");
      o = Page(o).right;
    }
    NtxPage& leaf = Page(o);
    if (leaf.items.empty()) Damaged(path_, "пустая страница");
    NtxItem pred = leaf.items.back();
    p = &Page(off);
    p->items[i].key = pred.key;
    p->items[i].rec = pred.rec;
    MarkDirty(off);
    found = RemoveRec(child, pred.key, pred.rec);
  } else {
    found = RemoveRec(child, key, rec);
  }
  if (found && static_cast<int>(Page(child).items.size()) < half_) FixChild(off, i);
  return found;
}

void Ntx::Remove(const std::string& key, uint32_t rec) {
  Begin(true);
  try {
    if (RemoveRec(root_, key, rec)) {
      NtxPage& r = Page(root_);
      // A merge can leave the root with no keys and a single child. That child becomes the root
      // and the tree loses a level; an empty leaf stays as the empty tree.
      if (r.items.empty() && r.right != 0) {
        uint32_t old = root_;
        root_ = r.right;
        headerDirty_ = true;
        FreePage(old);
      }
    }
  } catch (...) {
    Abandon();
    throw;
  }
  End();
}

// mode 0: first entry whose key prefix (key.size() bytes) >= key;
// mode 1: first entry > (key, rec).
std::optional<Ntx::Entry> Ntx::Bound(uint32_t off, const std::string& key, uint32_t rec, int mode) {
  // The first entry not below the key on this page is only a candidate: the subtree before it may
  // hold an earlier match, so that is searched first and the entry serves when nothing comes back.
  if (++recursion_ > 64) Damaged(path_, "зацикленное дерево");
  const NtxPage& p = Page(off);
  std::size_t i = 0;
  for (; i < p.items.size(); ++i) {
    const NtxItem& it = p.items[i];
    if (mode == 0) {
      // Only the bytes given are compared, so a short key finds the first entry that begins with
      // it or follows it. An empty key compares zero bytes and leads to the very first entry.
      std::size_t n = std::min<std::size_t>(key.size(), keyLen_);
      if (std::memcmp(it.key.data(), key.data(), n) >= 0) break;
    } else if (Cmp(it.key, it.rec, key, rec) > 0) {
      break;
    }
  }
  std::optional<Entry> r;
  uint32_t child = ChildAt(p, i);
  if (child) r = Bound(child, key, rec, mode);
  if (!r && i < p.items.size()) r = Entry{Page(off).items[i].key, Page(off).items[i].rec};
  --recursion_;
  return r;
}

// Mirror of Bound: the last entry strictly before the pair, from the subtree in front of the
// stopping point or else the entry before it. An empty key stops past the last entry and so yields
// the end of the index.
std::optional<Ntx::Entry> Ntx::BoundBack(uint32_t off, const std::string& key, uint32_t rec) {
  if (++recursion_ > 64) Damaged(path_, "зацикленное дерево");
  const NtxPage& p = Page(off);
  std::size_t i = 0;
  if (key.empty())
    i = p.items.size();
  else
    while (i < p.items.size() && Cmp(p.items[i].key, p.items[i].rec, key, rec) < 0) ++i;
  std::optional<Entry> r;
  uint32_t child = ChildAt(p, i);
  if (child) r = BoundBack(child, key, rec);
  if (!r && i > 0) r = Entry{Page(off).items[i - 1].key, Page(off).items[i - 1].rec};
  --recursion_;
  return r;
}

std::optional<Ntx::Entry> Ntx::First() {
  return Reading([&] { return Bound(root_, std::string(), 0, 0); });
}

std::optional<Ntx::Entry> Ntx::Last() {
  return Reading([&] { return BoundBack(root_, std::string(), 0); });
}

std::optional<Ntx::Entry> Ntx::LowerBound(const std::string& prefix) {
  return Reading([&] { return Bound(root_, prefix, 0, 0); });
}

// The position is the pair itself, not a page, so stepping works even if the entry was removed or
// the tree reshaped meanwhile. Each step descends from the root.
std::optional<Ntx::Entry> Ntx::Next(const Entry& at) {
  return Reading([&] { return Bound(root_, at.key, at.rec, 1); });
}

std::optional<Ntx::Entry> Ntx::Prev(const Entry& at) {
  return Reading([&] { return BoundBack(root_, at.key, at.rec); });
}

// Visits entries in key order; false from the callback ends the whole walk. It must not run over
// pages with pending changes, since a page taken from the cache would be lost to FlushPages.
bool Ntx::Walk(uint32_t off, const std::function<bool(std::string_view, uint32_t)>& f, int depth) {
  if (depth > 64) Damaged(path_, "зацикленное дерево");
  // The page is taken out of the cache: only the path from the root stays in memory.
  NtxPage p;
  {
    Page(off);
    auto it = cache_.find(off);
    p = std::move(it->second);
    cache_.erase(it);
  }
  for (std::size_t i = 0; i <= p.items.size(); ++i) {
    uint32_t child = ChildAt(p, i);
    if (child && !Walk(child, f, depth + 1)) return false;
    if (i < p.items.size() && !f(p.items[i].key, p.items[i].rec)) return false;
  }
  return true;
}

void Ntx::ForEach(const std::function<bool(std::string_view key, uint32_t rec)>& f) {
  Reading([&] { return Walk(root_, f, 0); });
}

std::vector<Ntx::Entry> Ntx::All() {
  std::vector<Entry> out;
  ForEach([&](std::string_view key, uint32_t rec) {
    out.push_back(Entry{std::string(key), rec});
    return true;
  });
  return out;
}

}  // namespace tamrel::table::detail
