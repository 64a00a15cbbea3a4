// The image tree's file table as the read-ahead cache reads it.
#pragma once

#include "isofs/ImageTree.h"
#include "recorder/CacheThread.h"

namespace corvana {

class FileTableSources : public CacheSourceList {
public:
    explicit FileTableSources(const ImageTree& tree) : tree_(tree) {}

    std::size_t Count() const override { return tree_.FileTable.size(); }
    bool Entry(std::size_t index, CacheSource& out) const override;

private:
    const ImageTree& tree_;
};

}  // namespace corvana
