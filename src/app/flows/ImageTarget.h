// The image file a write goes into. The chosen path must be a regular file
// or a new name; replacing a file is asked, and a symbolic link is followed
// only after saying where it leads. The image is written under a temporary
// name beside the target and put in its place only when the write succeeded,
// so a failed or cancelled write leaves the old file as it was.
#pragma once

#include <QString>

#include <functional>

#include "app/flows/FlowPort.h"

namespace corvana::app {

// fsync(2) as Finish calls it, on the image before the rename and on its
// folder after it; tests replace it (an empty function restores fsync).
using ImageSyncCall = std::function<int(int fd)>;
void SetImageSyncCall(ImageSyncCall call);

class ImageTarget {
public:
    ImageTarget() = default;
    ImageTarget(const ImageTarget&) = delete;
    ImageTarget& operator=(const ImageTarget&) = delete;
    // Removes a temporary file that Finish did not put in place.
    ~ImageTarget();

    // Checks the path, asks the questions and creates the temporary file.
    // False (with the message shown) when nothing may be written.
    bool Prepare(FlowPort& port, const QString& path);
    // Where the write goes.
    QString TemporaryPath() const { return temporary_; }
    // The file the image becomes.
    QString TargetPath() const { return target_; }
    // After the write: on success the temporary file is synced to the disk
    // and then replaces the target (an error text when either fails, and the
    // target stays as it was); otherwise it is removed. A crash right after
    // a success cannot leave an empty or partial image under the target's name.
    QString Finish(bool success);

private:
    QString target_;
    QString temporary_;
    bool replacing_ = false;
    unsigned keptMode_ = 0;  // permissions of the file replaced
};

}  // namespace corvana::app
