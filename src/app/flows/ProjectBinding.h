// Binds the flows to the application model: the project tree as the flows'
// project, and the recording component as the tree's source of disc content.
#pragma once

#include "app/DiscContent.h"
#include "app/ProjectTree.h"
#include "app/flows/FlowContext.h"

namespace corvana::app {

class ProjectTreeSource : public ProjectSource {
public:
    explicit ProjectTreeSource(ProjectTree& tree) : tree_(tree) {}

    bool HasOwnChild() override { return tree_.HasOwnNodes(); }
    QString VolumeName() override { return tree_.VolumeName(); }
    void SetVolumeName(const QString& name) override { tree_.SetVolumeName(name); }
    void AddFilesToCD(RecorderDevice& recorder) override { tree_.AddFilesToCD(recorder.ImageSink()); }
    LeftOutList LeftOutOf(RecorderDevice& recorder) override {
        LeftOutList list = tree_.LeftOut();
        tree_.AddFilesToCD(recorder.ImageSink(), &list);
        return list;
    }
    bool ReloadCD(bool show) override { return tree_.ReloadCD(show); }
    void RefreshIndicator() override { emit tree_.RefreshIndicatorRequested(); }
    QString LastFolder() override { return tree_.LastFolder(); }
    void SetLastFolder(const QString& folder) override { tree_.SetLastFolder(folder); }
    bool ShowCD() override { return tree_.ShowCD(); }
    void SetShowCD(bool show) override { tree_.SetShowCD(show); }

private:
    ProjectTree& tree_;
};

// The last session of the disc, read through the recording component.
class RecorderDiscContent : public DiscContentSource {
public:
    explicit RecorderDiscContent(RecorderDevice& recorder) : recorder_(recorder) {}
    bool ReadLastSession(DiscContent& out) override;

private:
    RecorderDevice& recorder_;
};

}  // namespace corvana::app
