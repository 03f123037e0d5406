/*
 * Checks the page structure of an LMDB data file with plain reads, without opening it through
 * LMDB. CheckStructure picks the meta page with the higher transaction id, then a Walker goes
 * through the free list, the main tree and the buckets the main tree named. These walks share one
 * map of used pages, so a page reached from two trees is caught, and one page budget; once that is
 * spent, walking stops without an error. The order matters: walking the main tree fills the bucket
 * list, and free pages are held against used ones last.
 */
#include "storage/store/structure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "storage/store/engine.h"

namespace tolvin::store {
namespace {

// LMDB's on-disk layout (0.9, 64-bit): a 16-byte page header (page number,
// padding, flags, lower and upper bound of the free room), then the node
// offsets; each node is 8 bytes of sizes and flags, its key, its data.
constexpr std::size_t kPageHeader = 16;
constexpr std::size_t kNodeHeader = 8;
constexpr std::uint16_t kBranch = 0x01;
constexpr std::uint16_t kLeaf = 0x02;
constexpr std::uint16_t kOverflow = 0x04;
constexpr std::uint16_t kMetaPage = 0x08;
constexpr std::uint16_t kLeafFixed = 0x20;
constexpr std::uint16_t kSubPage = 0x40;
// Masks off the page flags that do not tell the type. The result is compared whole, so a page
// marked 0x22 (leaf and fixed-size leaf) does not pass as the plain leaf 0x02.
constexpr std::uint16_t kTypeBits = kBranch | kLeaf | kOverflow | kMetaPage | kLeafFixed | kSubPage;
// Node flags: data on overflow pages, a tree record, duplicates.
constexpr std::uint16_t kBigData = 0x01;
constexpr std::uint16_t kSubData = 0x02;
constexpr std::uint16_t kDupData = 0x04;
// Tree flags: the ones a file may hold, and those that change key order or
// node layout.
constexpr std::uint16_t kPersistentTreeFlags = 0x7e;
constexpr std::uint16_t kReverseKey = 0x02;
constexpr std::uint16_t kDupSort = 0x04;
constexpr std::uint16_t kIntegerKey = 0x08;
// The meta page: magic, version, address, map size, the free list's and the
// main tree's records, the last page, the transaction id.
constexpr std::uint32_t kMagic = 0xBEEFC0DE;
constexpr std::uint32_t kDataVersion = 1;
constexpr std::size_t kTreeRecord = 48;
// With the header these offsets come to 40 for the two tree records, 136 for the last page, 144
// for the transaction id, and 152 bytes to read in all.
constexpr std::size_t kMetaTrees = kPageHeader + 4 + 4 + 8 + 8;
constexpr std::size_t kMetaLastPage = kMetaTrees + 2 * kTreeRecord;
constexpr std::size_t kMetaTxnId = kMetaLastPage + 8;
constexpr std::size_t kMetaSize = kMetaTxnId + 8;
constexpr std::uint64_t kNoPage = ~std::uint64_t{0};
// LMDB's cursors hold at most this many levels.
constexpr int kMaxTreeDepth = 32;

template <typename T>
T LoadLe(const unsigned char* p) {
  T v;
  // Copied rather than cast because nodes and their data can lie at addresses not aligned for T.
  // No bytes are swapped: the value is taken in the host's order.
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The defaults describe an empty tree: no depth, no counts, and kNoPage as root. Walk insists that
// a record with that root has the other counts at zero too.
struct TreeRecord {
  std::uint32_t pad = 0;
  std::uint16_t flags = 0;
  std::uint16_t depth = 0;
  std::uint64_t branch = 0;
  std::uint64_t leaf = 0;
  std::uint64_t overflow = 0;
  std::uint64_t entries = 0;
  std::uint64_t root = kNoPage;
};

TreeRecord ParseTree(const unsigned char* p) {
  return TreeRecord{.pad = LoadLe<std::uint32_t>(p),
                    .flags = LoadLe<std::uint16_t>(p + 4),
                    .depth = LoadLe<std::uint16_t>(p + 6),
                    .branch = LoadLe<std::uint64_t>(p + 8),
                    .leaf = LoadLe<std::uint64_t>(p + 16),
                    .overflow = LoadLe<std::uint64_t>(p + 24),
                    .entries = LoadLe<std::uint64_t>(p + 32),
                    .root = LoadLe<std::uint64_t>(p + 40)};
}

struct Meta {
  TreeRecord free_list;
  TreeRecord main;
  std::uint64_t last_page = 0;
  std::uint64_t txn = 0;
};

// Faults in the file's content carry ErrStoreDamaged in front; failed system calls are reported
// without it, so the two can be told apart.
Status Damaged(std::string what) { return Errorf("{}: {}", ErrStoreDamaged, what); }

// Fills all n bytes or fails. pread may return less than asked, so it goes on from where it
// stopped; reaching the end of the file early counts as damage, not as a read error.
Status ReadAt(int fd, unsigned char* buf, std::size_t n, std::uint64_t at) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Errorf("read: {}", ErrnoStatus(errno));
    if (r == 0) return Damaged(fmt::format("the file ends at byte {}", at + got));
    got += static_cast<std::size_t>(r);
  }
  return OkStatus();
}

// Keys in the order LMDB keeps them: bytes compared, then the shorter first;
// integer keys by value.
int CompareKeys(std::string_view a, std::string_view b, bool integer) {
  // Little-endian integers do not sort by their bytes: 256 is stored as 00 01 and 1 as 01 00, so
  // memcmp would put 256 first. Keys that are not both 8 bytes fall through to the byte
  // comparison.
  if (integer && a.size() == 8 && b.size() == 8) {
    const auto x = LoadLe<std::uint64_t>(reinterpret_cast<const unsigned char*>(a.data()));
    const auto y = LoadLe<std::uint64_t>(reinterpret_cast<const unsigned char*>(b.data()));
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Holds the state shared by all walks of one check. The trees must be walked before
// CheckFreePages, which relies on used_ being complete.
class Walker {
 public:
  Walker(int fd, std::uint64_t page_size, std::uint64_t pages, std::uint64_t last_page,
         std::uint64_t max_pages)
      : fd_(fd),
        psize_(page_size),
        pages_(pages),
        last_page_(last_page),
        max_pages_(max_pages),
        used_(pages, false) {}

  // True once more than max_pages pages were taken. From then on counts and the page map are
  // partial, so the checks that need them whole are skipped.
  bool bounded() const { return bounded_; }

  // Walks one tree; its buckets are collected when `is_main`, its free
  // pages when `is_free`.
  Status Walk(std::string_view name, const TreeRecord& tree, bool is_main, bool is_free) {
    Tree t{.name = name, .record = tree, .is_main = is_main, .is_free = is_free};
    if ((tree.flags & ~kPersistentTreeFlags) != 0 && !is_free && !is_main) {
      return Damaged(fmt::format("tree {} has unknown flags {:#x}", name, tree.flags));
    }
    if (tree.root == kNoPage) {
      if (tree.depth != 0 || tree.entries != 0 || tree.branch != 0 || tree.leaf != 0 ||
          tree.overflow != 0) {
        return Damaged(fmt::format("empty tree {} records pages or entries", name));
      }
      return OkStatus();
    }
    if (tree.depth == 0 || tree.depth > kMaxTreeDepth) {
      return Damaged(fmt::format("tree {} has depth {}", name, tree.depth));
    }
    // Recursion adds the counts of what it finds to t, which are then held against the record.
    TOLVIN_RETURN_IF_ERROR(Page(t, tree.root, 1));
    if (bounded_) return OkStatus();
    // For a tree with duplicates LMDB's record counts values, while the walk counts keys: one key
    // with three values is 3 in the record and 1 here. Only the page counts can be compared then.
    const bool counts_dups = (tree.flags & kDupSort) != 0;
    if (t.branch != tree.branch || t.leaf != tree.leaf || t.overflow != tree.overflow ||
        (!counts_dups && t.entries != tree.entries)) {
      return Damaged(fmt::format(
          "tree {} records {} branch, {} leaf, {} overflow pages and {} entries; it holds {}, {}, "
          "{} and {}",
          name, tree.branch, tree.leaf, tree.overflow, tree.entries, t.branch, t.leaf, t.overflow,
          t.entries));
    }
    return OkStatus();
  }

  // The buckets the main tree names, and the free pages the free list holds.
  std::vector<std::pair<std::string, TreeRecord>>& buckets() { return buckets_; }

  Status CheckFreePages() {
    // A partial walk has not marked all pages in use, nor perhaps read the whole free list, so
    // there is nothing reliable to compare.
    if (bounded_) return OkStatus();
    // Kept apart from used_ so that a page listed twice in the free list gets its own message
    // rather than looking like one in use.
    std::vector<bool> seen(pages_, false);
    for (const std::uint64_t pg : free_) {
      if (pg < 2 || pg >= pages_) continue;  // Free pages past the file's end: see CheckWholeFile.
      if (used_[pg]) return Damaged(fmt::format("page {} is in use and free at once", pg));
      if (seen[pg]) return Damaged(fmt::format("page {} is free twice", pg));
      seen[pg] = true;
    }
    return OkStatus();
  }

 private:
  struct Tree {
    // A view only: the caller's string must outlive the walk.
    std::string_view name;
    // What the file claims; the counters below hold what the walk finds.
    TreeRecord record;
    bool is_main = false;
    bool is_free = false;
    std::uint64_t branch = 0, leaf = 0, overflow = 0, entries = 0;
  };

  // Takes page `pg` for `tree`: in range, not taken before.
  Status Take(const Tree& tree, std::uint64_t pg) {
    // Told apart from a wild pointer: with a last page of 9 but only 6 pages in the file, page 7
    // means the file was cut short, while page 12 is simply out of range.
    if (pg >= pages_ && pg <= last_page_) {
      return Damaged(fmt::format("file is truncated: {} bytes, tree {} uses page {} past its end",
                                 pages_ * psize_, tree.name, pg));
    }
    // Pages 0 and 1 are the meta pages, which no tree may use. This check must come before used_
    // is indexed.
    if (pg < 2 || pg >= pages_) {
      return Damaged(fmt::format("tree {} points to page {}, outside pages 2 to {}", tree.name, pg,
                                 pages_ - 1));
    }
    // Also ends loops: a branch that points back to one of its ancestors stops here.
    if (used_[pg]) return Damaged(fmt::format("page {} is reached twice", pg));
    used_[pg] = true;
    // The page that exceeds the budget is marked but not read: with max_pages at 100, the 101st
    // sets bounded_. Callers must test bounded_ after each successful Take.
    if (++visited_ > max_pages_) bounded_ = true;
    return OkStatus();
  }

  // Checks one page and, below a branch, its whole subtree, depth first. Level 1 is the root. Each
  // level keeps its own page buffer while its children are read; a page at level `depth` must be a
  // leaf and has no children, so the depth limit in Walk also limits recursion.
  Status Page(Tree& tree, std::uint64_t pg, int level) {
    TOLVIN_RETURN_IF_ERROR(Take(tree, pg));
    if (bounded_) return OkStatus();
    std::vector<unsigned char> buf(psize_);
    const unsigned char* p = buf.data();
    TOLVIN_RETURN_IF_ERROR(ReadAt(fd_, buf.data(), psize_, pg * psize_));
    // LMDB writes each page's number in its header, so a page written to the wrong place shows up
    // here.
    if (LoadLe<std::uint64_t>(p) != pg) {
      return Damaged(fmt::format("page {} is marked as page {}", pg, LoadLe<std::uint64_t>(p)));
    }
    const std::uint16_t type = LoadLe<std::uint16_t>(p + 10) & kTypeBits;
    const bool leaf = level == tree.record.depth;
    if (type != (leaf ? kLeaf : kBranch)) {
      return Damaged(fmt::format("page {} of tree {} at level {} of {} has type {:#x}", pg,
                                 tree.name, level, tree.record.depth, type));
    }
    const std::uint16_t lower = LoadLe<std::uint16_t>(p + 12);
    const std::uint16_t upper = LoadLe<std::uint16_t>(p + 14);
    // The offsets take 2 bytes each after the header, so a lower bound of 22 means 3 nodes. A page
    // without nodes is refused too, since an empty tree has no root page. Past this check the
    // offset array is known to fit inside the page.
    if (lower < kPageHeader || lower > upper || upper > psize_ || (lower - kPageHeader) % 2 != 0 ||
        lower == kPageHeader) {
      return Damaged(fmt::format("page {} has its free room at {} to {}", pg, lower, upper));
    }
    leaf ? ++tree.leaf : ++tree.branch;
    const std::size_t n = (lower - kPageHeader) / 2;
    // Free-list keys are compared as integers whatever the flags in its record say.
    const bool integer = tree.is_free || (tree.record.flags & kIntegerKey) != 0;
    // Reverse keys are compared from their last byte, which CompareKeys does not do, so their
    // order is left unchecked.
    const bool ordered = (tree.record.flags & kReverseKey) == 0;
    std::string_view prev;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t off = LoadLe<std::uint16_t>(p + kPageHeader + 2 * i);
      // Nodes lie above the free room. Their 8-byte header must fit before its fields can be read.
      if (off < upper || off + kNodeHeader > psize_) {
        return Damaged(
            fmt::format("page {} node {} lies at {}, outside {} to {}", pg, i, off, upper, psize_));
      }
      const std::uint16_t lo = LoadLe<std::uint16_t>(p + off);
      const std::uint16_t hi = LoadLe<std::uint16_t>(p + off + 2);
      const std::uint16_t flags = LoadLe<std::uint16_t>(p + off + 4);
      const std::size_t ksize = LoadLe<std::uint16_t>(p + off + 6);
      if (off + kNodeHeader + ksize > psize_) {
        return Damaged(fmt::format("page {} node {} has a key past the page's end", pg, i));
      }
      const std::string_view key(reinterpret_cast<const char*>(p + off + kNodeHeader), ksize);
      // A branch page's first key is never compared: it stands for all below.
      if (ordered && (leaf ? i > 0 : i > 1) && CompareKeys(prev, key, integer) >= 0) {
        return Damaged(fmt::format("page {} keys {} and {} are out of order", pg, i - 1, i));
      }
      prev = key;
      if (!leaf) {
        // Branch nodes have no data, so LMDB uses the size and flag fields for a 48-bit child page
        // number: lo 5, hi 1, flags 0 gives page 65541.
        const std::uint64_t child =
            std::uint64_t{lo} | (std::uint64_t{hi} << 16) | (std::uint64_t{flags} << 32);
        TOLVIN_RETURN_IF_ERROR(Page(tree, child, level + 1));
        if (bounded_) return OkStatus();
        continue;
      }
      ++tree.entries;
      const std::size_t dsize = std::size_t{lo} | (std::size_t{hi} << 16);
      const unsigned char* data = p + off + kNodeHeader + ksize;
      // The node then holds only the 8-byte number of the first overflow page, while dsize is the
      // length of the data stored there. That is why the check below asks for 8 bytes and not
      // dsize.
      if ((flags & kBigData) != 0) {
        if (off + kNodeHeader + ksize + 8 > psize_) {
          return Damaged(fmt::format("page {} node {} has data past the page's end", pg, i));
        }
        TOLVIN_RETURN_IF_ERROR(Overflow(tree, LoadLe<std::uint64_t>(data), dsize));
        continue;
      }
      if (off + kNodeHeader + ksize + dsize > psize_) {
        return Damaged(fmt::format("page {} node {} has data past the page's end", pg, i));
      }
      // Nested trees and duplicates belong only in trees opened for duplicates. The main tree is
      // exempt because its bucket records carry kSubData.
      if ((flags & (kSubData | kDupData)) != 0 && !tree.is_main &&
          (tree.record.flags & kDupSort) == 0) {
        return Damaged(
            fmt::format("page {} node {} of tree {} has flags {:#x}", pg, i, tree.name, flags));
      }
      if (tree.is_main && (flags & kSubData) != 0) {
        if (dsize != kTreeRecord) {
          return Damaged(fmt::format("bucket record {} holds {} bytes", i, dsize));
        }
        // Copied out of the page buffer, which is gone when this call returns; the buckets are
        // walked later.
        buckets_.emplace_back(std::string(key), ParseTree(data));
      }
      if (tree.is_free) TOLVIN_RETURN_IF_ERROR(NoteFree(pg, data, dsize));
    }
    return OkStatus();
  }

  // Checks a run of consecutive pages holding one large value. Only the first has a header; the
  // others are raw data, so they are marked as used but not read.
  Status Overflow(Tree& tree, std::uint64_t first, std::size_t dsize) {
    TOLVIN_RETURN_IF_ERROR(Take(tree, first));
    if (bounded_) return OkStatus();
    unsigned char head[kPageHeader];
    TOLVIN_RETURN_IF_ERROR(ReadAt(fd_, head, sizeof head, first * psize_));
    // Rounds header plus data up to whole pages. With 4096-byte pages, 4080 bytes fit in 1 page
    // (4095 / 4096 + 1) and 4081 need 2 (4096 / 4096 + 1).
    const std::uint64_t want = (kPageHeader - 1 + dsize) / psize_ + 1;
    // On overflow pages the two bounds of the free room are replaced by one 32-bit page count.
    const std::uint32_t count = LoadLe<std::uint32_t>(head + 12);
    if (LoadLe<std::uint64_t>(head) != first ||
        (LoadLe<std::uint16_t>(head + 10) & kTypeBits) != kOverflow || count != want) {
      return Damaged(fmt::format("overflow page {} of tree {} is not the {} pages it should be",
                                 first, tree.name, want));
    }
    for (std::uint64_t pg = first + 1; pg < first + count; ++pg) {
      TOLVIN_RETURN_IF_ERROR(Take(tree, pg));
      if (bounded_) return OkStatus();
    }
    tree.overflow += count;
    if (!tree.is_free) return OkStatus();
    // Allocated only after the whole run was found within the usable pages, so a nonsense size
    // fails before it can claim memory.
    std::vector<unsigned char> data(dsize);
    TOLVIN_RETURN_IF_ERROR(ReadAt(fd_, data.data(), dsize, first * psize_ + kPageHeader));
    return NoteFree(first, data.data(), dsize);
  }

  // A free-list entry: a count, then that many page numbers.
  Status NoteFree(std::uint64_t pg, const unsigned char* data, std::size_t dsize) {
    if (dsize < 8) return Damaged(fmt::format("free-list entry on page {} is too short", pg));
    const std::uint64_t count = LoadLe<std::uint64_t>(data);
    // Dividing the room rather than multiplying the count keeps a huge count from overflowing. An
    // entry of 32 bytes can list at most 3 pages.
    if (count > (dsize - 8) / 8) {
      return Damaged(
          fmt::format("free-list entry on page {} lists {} pages in {} bytes", pg, count, dsize));
    }
    for (std::uint64_t i = 1; i <= count; ++i) free_.push_back(LoadLe<std::uint64_t>(data + 8 * i));
    return OkStatus();
  }

  const int fd_;
  const std::uint64_t psize_;
  const std::uint64_t pages_;  // Pages a tree may use: 0 to pages_ - 1.
  const std::uint64_t last_page_;
  const std::uint64_t max_pages_;
  std::vector<bool> used_;
  std::uint64_t visited_ = 0;
  bool bounded_ = false;
  std::vector<std::pair<std::string, TreeRecord>> buckets_;
  std::vector<std::uint64_t> free_;
};

// `page_size` goes both ways: zero accepts any valid size and stores it, another value must be
// matched.
Result<Meta> ReadMeta(int fd, std::uint64_t at, std::uint64_t* page_size) {
  unsigned char m[kMetaSize];
  TOLVIN_RETURN_IF_ERROR(ReadAt(fd, m, sizeof m, at));
  const int index = at == 0 ? 0 : 1;
  if ((LoadLe<std::uint16_t>(m + 10) & kMetaPage) == 0 ||
      LoadLe<std::uint32_t>(m + kPageHeader) != kMagic ||
      LoadLe<std::uint32_t>(m + kPageHeader + 4) != kDataVersion) {
    return Damaged(fmt::format("meta page {} is not one", index));
  }
  Meta meta{.free_list = ParseTree(m + kMetaTrees),
            .main = ParseTree(m + kMetaTrees + kTreeRecord),
            .last_page = LoadLe<std::uint64_t>(m + kMetaLastPage),
            .txn = LoadLe<std::uint64_t>(m + kMetaTxnId)};
  // The free list's record keeps the page size in its padding.
  const std::uint64_t psize = meta.free_list.pad;
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 5000 & 4999 is
  // not.
  if (psize < 512 || psize > 65536 || (psize & (psize - 1)) != 0) {
    return Damaged(fmt::format("meta page {} gives a page size of {}", index, psize));
  }
  if (*page_size != 0 && psize != *page_size) {
    return Damaged(fmt::format("the meta pages give page sizes {} and {}", *page_size, psize));
  }
  *page_size = psize;
  return meta;
}

}  // namespace

Status CheckStructure(const std::filesystem::path& file, std::uint64_t max_pages) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // A store not yet created has nothing to check.
    if (errno == ENOENT) return OkStatus();
    return Errorf("open {}: {}", file.string(), ErrnoStatus(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Errorf("fstat {}: {}", file.string(), ErrnoStatus(errno));
  if (st.st_size == 0) return OkStatus();  // Made, not yet written: LMDB starts it.
  std::uint64_t psize = 0;
  TOLVIN_ASSIGN_OR_RETURN(Meta m0, ReadMeta(fd, 0, &psize));
  // The second meta page starts one page in, so its place is known only from the first one's page
  // size.
  TOLVIN_ASSIGN_OR_RETURN(Meta m1, ReadMeta(fd, psize, &psize));
  // LMDB goes by the newer of the two.
  const Meta& meta = m1.txn > m0.txn ? m1 : m0;
  const std::uint64_t file_pages = static_cast<std::uint64_t>(st.st_size) / psize;
  // Page numbers have 48 bits in branch nodes. The limit also keeps last_page + 1 from wrapping to
  // 0.
  if (meta.last_page < 1 || meta.last_page >= (std::uint64_t{1} << 48)) {
    return Damaged(fmt::format("the meta page gives {} as the last page", meta.last_page));
  }
  // Pages past the file's end are read by no tree (CheckWholeFile holds the
  // free ones there to account).
  const std::uint64_t pages = std::min(meta.last_page + 1, file_pages);
  Walker w(fd, psize, pages, meta.last_page, max_pages);
  TOLVIN_RETURN_IF_ERROR(w.Walk("free list", meta.free_list, false, true));
  TOLVIN_RETURN_IF_ERROR(w.Walk("main", meta.main, true, false));
  // The main tree's flags are checked as a bucket's would be.
  if ((meta.main.flags & ~kPersistentTreeFlags) != 0) {
    return Damaged(fmt::format("the main tree has unknown flags {:#x}", meta.main.flags));
  }
  for (std::size_t i = 0; i < w.buckets().size() && !w.bounded(); ++i) {
    const std::string shown = Quote(w.buckets()[i].first);
    // A copy, as is the quoted name above, which Walk needs to stay alive for its messages.
    const TreeRecord record = w.buckets()[i].second;
    TOLVIN_RETURN_IF_ERROR(w.Walk(shown, record, false, false));
  }
  return w.CheckFreePages();
}

}  // namespace tolvin::store
