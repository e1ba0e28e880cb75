// Files and folders: the one door through which the core touches the file system.
//
// Every function here is safe to call from any thread; none keeps state. Failures are
// values (false, std::nullopt), never exceptions, and no function follows a path it was
// not given (no globbing, no shell).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::files {

enum class FileType { regular, directory, socket, fifo, symlink, other };

// What `stat` says about one path (links are not followed by `linkStat`).
struct FileStat {
  FileType type = FileType::other;
  std::uint64_t size = 0;
  mode_t mode = 0;  // permission bits only (07777)
  uid_t uid = 0;
  gid_t gid = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  double modified = 0;  // seconds since 1970
  // The exact last modification and last status change, in nanoseconds since 1970.
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  // The bytes the file occupies on disk (`st_blocks` x 512; less than `size` for a sparse
  // file), or nothing where the file system reports no allocation; and the number of hard
  // links to it.
  std::optional<std::uint64_t> allocated;
  std::uint64_t links = 1;
  bool operator==(const FileStat&) const = default;
};

// The facts of a `stat` result the caller already holds (a directory walk's fstatat).
FileStat fromStat(const struct ::stat& st);

std::optional<FileStat> stat(const std::string& path);
std::optional<FileStat> linkStat(const std::string& path);
// The facts of an open descriptor (fstat).
std::optional<FileStat> stat(int fd);
bool exists(const std::string& path);

// The user's home folder: $HOME when set and absolute, else the password database.
std::string homeDirectory();

// "~" alone and "~/..." become the home folder; "~name" and "~name/..." become that user's
// home folder. Any other path, or an unknown user, is returned unchanged.
std::string expandTilde(const std::string& path);

// An absolute form of `path`, taken against the current directory when relative.
// "." and ".." components are not resolved and links are not followed.
std::string absolutePath(const std::string& path);

// `path` made absolute, with "." and ".." removed and the symbolic links of the part that
// exists resolved; the part that does not exist is kept as written. A key for telling
// whether two paths name the same folder.
std::string resolvedPath(const std::string& path);

// Joins two path parts with exactly one "/" between them.
std::string join(std::string_view base, std::string_view name);

// Path rules, text only (the file system is never asked): a trailing "/" is ignored, the last
// component and the parent of "/" are "/", a path without "/" has the parent "", and the
// extension is the text after the last "." of the last component (none when that "." is its
// first character, so ".github" has none).
std::string lastPathComponent(std::string_view path);
std::string parentPath(std::string_view path);
std::string pathExtension(std::string_view path);

// The one lexical standardising of a path: repeated "/" collapsed, "." components dropped,
// each ".." taking away the component before it (none above the root) and no trailing "/"
// except on the root itself. Symbolic links are not looked at, so two paths that name the
// same file through a link stay different. A relative path stays relative ("a/.." is ".";
// leading ".." components stay); "" stays "".
std::string standardizedPath(std::string_view path);
// The same after a leading "~" standing alone or before "/" is replaced by `home`, the text
// passed in (never the process's home folder, so the result depends on the arguments alone).
// Any other "~" ("~name/x", "/a/~") is an ordinary character.
std::string standardizedPath(std::string_view path, std::string_view home);
// The inverse, for showing a path: `home` written as "~" when `path` is the home folder ("~")
// or lies below it at a "/" boundary ("~/Documents"); any other path unchanged. A trailing "/"
// of `home` is ignored, and an empty home or "/" shortens nothing, so that not every absolute
// path reads as lying in the home folder. Text only.
std::string abbreviatedPath(std::string_view path, std::string_view home);

// Whether `path` equals `folder` or lies below it at a "/" boundary ("/a/Downloads" does
// not lie in "/a/Down"); a folder that ends in "/" holds what starts with it. Text only.
bool liesIn(std::string_view path, std::string_view folder);

// The standard form a cleanup root is written in: a leading "~" alone or before "/" becomes
// `home`, empty and "." components and a trailing "/" are removed, and ".." components are
// kept as written (unlike `standardizedPath`), so a link before them is not skipped over.
std::string standardForm(std::string_view path, std::string_view home);

// $XDG_DATA_HOME, or ~/.local/share: where the assistant keeps its data folder on Linux.
std::string applicationSupportDirectory();

// Creates `path` and every missing parent. Folders this call creates get `mode`; an existing
// folder keeps its mode. True when `path` is a directory afterwards.
bool makeDirectories(const std::string& path, mode_t mode = 0700);

// Writes `bytes` to a temporary file in the same folder (created with `mode`), flushes it
// to disk and renames it over `path`, so readers see the old file or the new one, whole.
// The temporary is named "<path>.tmp-<writer's pid>-<random number>".
bool writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0600);

enum class CreateResult { created, exists, openFailed, writeFailed };
// Creates a new file at `path` holding `bytes`, never replacing anything: the open is
// exclusive and does not follow a symbolic link (`exists` for a name that is taken, a link
// included). A write that fails or stops short removes the half-written file
// (`writeFailed`). The file gets `mode` whatever the umask.
CreateResult createExclusive(const std::string& path, std::string_view bytes, mode_t mode = 0700);

// Removes the temporaries `writeFileAtomically` left beside `path` when its writer was killed
// mid-write: regular files of that name whose writer process is gone. A temporary whose pid
// names a live process (its writer, or another process that now has the id) stays, and so
// does one of this process. The number removed.
std::size_t removeAbandonedTemporaries(const std::string& path);

// Removes the files beside `path` named "<name of path><infix>..." that are regular files of
// the user's and that no one holds an exclusive `flock` on. Their makers hold one for as long
// as such a file may still be theirs (a fresh lock file, a new database file before it is
// linked into place), so one no one holds was left by a maker that was killed or is done
// with it, whatever became of its pid. One that is held stays. The number removed.
std::size_t removeUnheldFiles(const std::string& path, std::string_view infix);

// Reads a whole regular file of at most `maxBytes` bytes. A missing file, a non-regular
// file (FIFO, socket, folder) or a larger file gives nothing; the size cap applies before
// any byte is read and again while reading, in case the file grows.
std::optional<std::string> readFile(const std::string& path, std::uint64_t maxBytes);

// Why a bounded read gave no bytes.
enum class ReadFailure { unreadable, notRegularFile, tooLarge };

// A whole bounded read, or why it failed.
struct BoundedRead {
  std::optional<std::string> bytes;
  ReadFailure failure = ReadFailure::unreadable;  // meaningful only when `bytes` is empty
};

// The same read, saying why it failed. With `followLinks` false a symbolic link at the path
// is refused as `notRegularFile` (O_NOFOLLOW). A FIFO or device never blocks the open, and no
// byte is read from anything but a regular file; a file reported larger than `maxBytes`
// is refused before reading, and one that grows (or reports size 0, as procfs does) is stopped
// after `maxBytes` + 1 bytes. Never returns partial bytes.
BoundedRead readBounded(const std::string& path, std::uint64_t maxBytes, bool followLinks);

// Moves an unreadable store file out of the way before a write replaces it, so what could not
// be read is never destroyed: the regular file at `path` is renamed to
// "<path>.corrupt-<UTC yyyyMMdd'T'HHmmss of now>", with "-2", "-3" ... added when that name is
// taken. Anything that is not a regular file stays where it is. The new path, or nothing.
std::optional<std::string> moveAside(const std::string& path, double now);

// The same for whatever is at `path` (a link itself, never what it leads to, a folder, a FIFO),
// named after `nameOf` rather than `path`: renamed to "<nameOf>.corrupt-<stamp>", or with
// "-2", "-3" ... added. For keeping what stood where something must be made.
std::optional<std::string> moveAnythingAside(const std::string& path, const std::string& nameOf,
                                             double now);

// ---- Who else could change a file, or fill a folder ----
//
// One rule answers for readers and writers alike: a file or folder is the user's only when its
// owner is the user (or root, where root counts) and no other user can write it. A group write
// bit lets another user in unless the group has exactly one member and that member is the user
// (a user private group under umask 002), as Debian's OpenSSH judges it for StrictModes: the
// group's members are the users whose primary group it is and the names it lists. A group with
// no member (such as a set-group-id program's) or one that cannot be looked up lets others in.
//
// Root can change every file whatever its owner and mode, so a file or folder of root's adds no
// one who could change it: readers, the link walk, and SQLite's writers, which write into their
// file in place, take root's as the user's (`Root::counts`). A writer that replaces its file by
// a rename (`OrderedFile`, and so the preference domains) would make a file root put there the
// user's own, losing what root meant by it: it takes only the user's (`Root::isAnotherUser`).
enum class Root { counts, isAnotherUser };

// A writer takes the user's own file whatever its mode, as it takes others' write away before it
// writes: SQLite's writers narrow the file, `OrderedFile` replaces it with one of mode 0600
// (`Mode::narrowedByWriter`). A reader cannot, and refuses it (`Mode::binds`).
enum class Mode { binds, narrowedByWriter };

// A sticky folder keeps others from removing, renaming or replacing what is in it, but not from
// putting a file of theirs at a name that is free. Walking links needs only the first: a link
// the user made there stays the user's (`Sticky::closes`). A store's folder needs both, as its
// file or a side file that is missing could appear there as another user's
// (`Sticky::leavesOpen`).
enum class Sticky { closes, leavesOpen };

// Why someone other than the user could change a file or fill a folder.
struct OthersCan {
  enum class Because { anotherOwner, othersWrite, groupWrites };
  Because because = Because::anotherOwner;
  gid_t group = 0;  // for `groupWrites`
  bool operator==(const OthersCan&) const = default;
};

// Whether the group `group` has `user` as its one member (see above).
bool groupIsTheUsersAlone(gid_t group, uid_t user);

// The members of a group as uids (the users whose primary group it is, then its listed members;
// a listed name that names no user is (uid_t)-1), or nothing for a group that cannot be looked
// up. Tests put a fake in place of the system's user and group databases; an empty function
// puts the system's back.
using GroupMembers = std::function<std::optional<std::vector<uid_t>>(gid_t group)>;
void setGroupMembersForTesting(GroupMembers members);

// Who else could change the file of `facts` (its owner, a write bit for others, or a group
// write bit of a group that is not the user's alone); nothing when only `user` can. A link's own
// mode is no one's: only its owner is looked at.
std::optional<OthersCan> othersCanChange(const FileStat& facts, uid_t user, Root root,
                                         Mode mode = Mode::binds);
// Who else could put, remove or replace an entry in the folder of `facts`; root's folder counts
// as the user's. Nothing when no one but `user` can.
std::optional<OthersCan> othersCanFill(const FileStat& facts, uid_t user, Sticky sticky);

// `subject` and why, as a phrase without a final period: "kelvo.sqlite belongs to another
// user", "kelvo.sqlite can be written by other users", "kelvo.sqlite can be written by the
// group staff".
std::string saidOf(const std::string& subject, const OthersCan& why);

// The file `path` leads to when no other user could have chosen where it leads: `path` itself
// when it is no symbolic link; else each link of the chain at its last component (a relative
// one read from the link's own folder) must be this process's user's, and each folder holding
// one of the links or the file they end at must be one others cannot fill (`Sticky::closes`:
// the kernel's reasoning for protected links, as there no one else can replace or move an
// entry). Nothing for a link that fails this or a chain that does not end. Links in the folders
// above are left to the file system.
std::optional<std::string> followTrustedLinks(const std::string& path);

// Why `followTrustedLinks(path)` gives nothing, as a phrase naming the last component of `path`
// without a final period: "kelvo.sqlite is a link another user could have made" for a link not
// the user's or in a folder others can fill, "kelvo.sqlite leads into /x/y, which can be written
// by other users" for the user's own link that leads into such a folder, "kelvo.sqlite can't be
// followed" for a chain that does not end. Nothing when it is followed.
std::optional<std::string> whyNotFollowed(const std::string& path);

// Why the folder `folder` cannot be taken for the user's, as a phrase about `subject` ("Kelvo's
// data folder belongs to another user"): others can fill it, sticky or not. Nothing when it can,
// and for a folder that cannot be looked at (what is read there says why).
std::optional<std::string> folderNotTheUsers(const std::string& folder, const std::string& subject);

// Why the file at `path` (a store's file or a settings file) cannot be taken for the user's, as
// a phrase that names it without a final period ("kelvo.sqlite belongs to another user");
// nothing when it can: its folder is one others cannot fill (`folderNotTheUsers`, about
// "<name>'s folder"), a link at `path` is one `followTrustedLinks` follows, and the file it ends
// at, when there is one, is one others cannot change (`Root::counts`). A store folder that is
// the user's is narrowed by its writers (`narrowStoreFolder`), which holds it to the same rule.
// What another user could have put there, or could change, is theirs to fill.
std::optional<std::string> notTheUsers(const std::string& path);
// The same, given where `followTrustedLinks(path)` leads as the caller found it: the file judged
// is then the one the caller goes on to open, found by one walk of the links.
std::optional<std::string> notTheUsers(const std::string& path,
                                       const std::optional<std::string>& leadsTo);

// Makes an existing folder a safe home for a file of this user's: one that others can fill
// (`othersCanFill`, sticky or not) is narrowed, through a descriptor of the folder itself (never
// a link at its name), when it is the user's: others' write bit goes, and the group's unless the
// group is the user's alone. False when the folder belongs to a user other than the user or
// root, or is root's and others can fill it, or is a link, or cannot be narrowed: another user
// can then put or swap what is in it. True for a folder nobody else can fill and for one that is
// missing (made 0700 later).
bool narrowStoreFolder(const std::string& folder);

// Copies the regular file at `from` to `to`, a new file made with `mode`: never over an
// existing name and never through a link at `to`. `from` is opened without blocking and
// checked with `fstat` before a byte is read, so a FIFO, a folder or a device is not copied.
// The copy is flushed to disk; a copy cut short is removed. False when nothing was copied.
bool copyFile(const std::string& from, const std::string& to, mode_t mode = 0600);

bool setMode(const std::string& path, mode_t mode);
bool removeFile(const std::string& path);
// The bytes an unprivileged writer may still add on the file system holding `path`; nothing
// when it cannot be told.
std::optional<std::uint64_t> availableBytes(const std::string& path);
bool rename(const std::string& from, const std::string& to);

// Why a file could not be written, for a store whose save throws. `what()` is the reason's
// one fixed sentence.
class FileError : public std::exception {
 public:
  enum class Reason {
    cannotEncode,        // the contents cannot be written as the file's format
    cannotCreateFolder,  // the file's folder is missing and could not be made
    cannotWrite,         // the file could not be written or replaced
    cannotKeepOriginal,  // a file that could not be read could not be moved out of the way
    notARegularFile,     // something other than a regular file is at the path
    cannotLock,          // the lock beside the file could not be taken
    cannotRead,          // the file could not be read, so it is kept and not replaced
    unsafeFolder,        // the file's folder is another user's, who can change what is in it
  };
  explicit FileError(Reason reason) : reason_(reason) {}
  Reason reason() const { return reason_; }
  const char* what() const noexcept override;

 private:
  Reason reason_;
};

// A folder held open, so that what is done in it stays in the folder that was checked even
// when its path is changed or replaced meanwhile. Owns its descriptor; safe to use from
// several threads at once, as the calls are single system calls.
class OpenFolder {
 public:
  // Opens the folder at `path`. A symbolic link as its last component is not followed (links
  // before it are): a link, or anything that is not a folder, gives nothing.
  static std::optional<OpenFolder> openNoFollow(const std::string& path);

  OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  int fd() const { return fd_; }
  // The folder's own facts and mode.
  std::optional<FileStat> stat() const;
  bool setMode(mode_t mode) const;
  // An entry of the folder, by its name (one path component). `linkStat` and `removeFile` do
  // not follow a link at the name; `setMode` does.
  std::optional<FileStat> linkStat(const std::string& name) const;
  bool setMode(const std::string& name, mode_t mode) const;
  bool removeFile(const std::string& name) const;

 private:
  explicit OpenFolder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kelvo::files
