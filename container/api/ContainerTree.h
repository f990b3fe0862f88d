// TContainerTree: a snapshot of a container's directory as a tree (children
// sorted by name), built in one pass and walked without recursion, so that a
// damaged directory (a folder naming itself, loops of parents) cannot trap a
// walk. It owns only its lists of item numbers and reads the records of the
// directory it was made from, which must outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace zk {

class TDIRArray;
class TSingleFileSystem;

class TContainerTree {
 public:
  explicit TContainerTree(const TDIRArray& Items);
  // The directory of an open container.
  explicit TContainerTree(const TSingleFileSystem& FileSystem);

  // The live items directly in Folder (-1: the root), sorted by name.
  const std::vector<int32_t>& Children(int32_t Folder) const;
  // Folder (a folder or a file) and everything below it, parents before
  // children, in name order; Visit gets the item and its depth below Folder.
  void Walk(int32_t Folder, const std::function<void(int32_t ItemNo, int Depth)>& Visit) const;
  // Live items that no walk from the root reaches (their folder is missing,
  // deleted or a loop).
  std::vector<int32_t> Unreachable() const;

 private:
  const TDIRArray& FItems;
  std::unordered_map<int32_t, std::vector<int32_t>> FChildren;
  std::vector<int32_t> FNone;
};

}  // namespace zk
