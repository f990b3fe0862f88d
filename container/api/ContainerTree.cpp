/*
 * Indexes the live directory records by parent once, at construction, and then answers child
 * lookups and walks from that index while reading the records it was built from. Walk keeps its
 * own stack and a seen set, so each item is visited at most once. Unreachable walks from the root
 * and lists the live records the walk never met.
 */
#include "container/api/ContainerTree.h"

#include <algorithm>

#include "container/api/SingleFileSystem.h"
#include "container/engine/DIRManager.h"
#include "container/engine/SFSStrFunc.h"

namespace zk {

TContainerTree::TContainerTree(const TDIRArray& Items) : FItems(Items) {
  const int32_t count = Items.ItemCount();
  for (int32_t i = 0; i < count; ++i) {
    const TDIRItem& item = Items.Record(i);
    // Deleted records are skipped, and so is a record whose parent is itself, which would
    // otherwise become its own child.
    if (item.Deleted != 0 || item.ParentID == i) continue;
    FChildren[item.ParentID].push_back(i);
  }
  for (auto& [parent, list] : FChildren) {
    // Names that CompareNames finds equal are ordered by item number, so the order stays fixed.
    std::sort(list.begin(), list.end(), [&](int32_t a, int32_t b) {
      const int order = CompareNames(Items.Record(a).FileName, Items.Record(b).FileName);
      return order != 0 ? order < 0 : a < b;
    });
  }
}

TContainerTree::TContainerTree(const TSingleFileSystem& FileSystem)
    : TContainerTree(FileSystem.DIRManager().Items()) {}

const std::vector<int32_t>& TContainerTree::Children(int32_t Folder) const {
  auto it = FChildren.find(Folder);
  // A folder with no live children gets the empty FNone, so a reference can always be returned.
  return it == FChildren.end() ? FNone : it->second;
}

void TContainerTree::Walk(int32_t Folder,
                          const std::function<void(int32_t ItemNo, int Depth)>& Visit) const {
  // Every live item has one parent, so a walk from one item meets each item
  // below it once; the seen set guards against records that break that.
  std::vector<std::pair<int32_t, int>> stack;
  std::vector<bool> seen(static_cast<size_t>(FItems.ItemCount()), false);
  if (Folder >= 0) {
    seen[static_cast<size_t>(Folder)] = true;
    Visit(Folder, 0);
  }
  auto pushChildren = [&](int32_t Parent, int Depth) {
    // Only folders are expanded, so a file passed as Folder is visited alone; the root (-1) has no
    // record to check.
    if (Parent >= 0 && FItems.Record(Parent).IsDirectory == 0) return;
    const std::vector<int32_t>& children = Children(Parent);
    // Pushing in reverse makes the stack pop in name order: children [3, 7] are pushed 7 then 3,
    // and 3 is visited first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (seen[static_cast<size_t>(*it)]) continue;
      seen[static_cast<size_t>(*it)] = true;
      stack.emplace_back(*it, Depth);
    }
  };
  pushChildren(Folder, 1);
  while (!stack.empty()) {
    const auto [item, depth] = stack.back();
    stack.pop_back();
    Visit(item, depth);
    pushChildren(item, depth + 1);
  }
}

std::vector<int32_t> TContainerTree::Unreachable() const {
  std::vector<bool> reached(static_cast<size_t>(FItems.ItemCount()), false);
  // A walk from -1 visits the items below the root but not the root itself.
  Walk(-1, [&](int32_t ItemNo, int) { reached[static_cast<size_t>(ItemNo)] = true; });
  std::vector<int32_t> result;
  for (int32_t i = 0; i < FItems.ItemCount(); ++i)
    if (FItems.Record(i).Deleted == 0 && !reached[static_cast<size_t>(i)]) result.push_back(i);
  return result;
}

}  // namespace zk
