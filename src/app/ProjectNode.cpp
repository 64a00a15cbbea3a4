/*
 * Derives a node's icon from its root, disc and expanded state, its depth by counting parents, and
 * subtree membership by walking up from the candidate node.
 */
#include "app/ProjectNode.h"

namespace corvana::app {

int ProjectNode::ImageIndex() const {
    if (IsRoot()) return kImageRoot;
    if (IsFile()) return cut_ ? kImageDiscFile : kImageFile;
    // Disc folders use their own greyed pair of open and closed icons.
    if (cut_) return expanded_ ? kImageDiscFolderOpen : kImageDiscFolder;
    return expanded_ ? kImageFolderOpen : kImageFolder;
}

int ProjectNode::Level() const {
    int level = 0;
    for (const ProjectNode* p = parent_; p; p = p->parent_) ++level;
    return level;
}

bool ProjectNode::Contains(const ProjectNode* node) const {
    for (; node; node = node->parent_)
        if (node == this) return true;
    return false;
}

}  // namespace corvana::app
