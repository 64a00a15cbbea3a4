// The write operations of the recording component. They belong to TBrisel;
// its members forward here:
//   bool WriteImageFileToDisc(const std::string& FileName);
//   bool WriteProjectToDisc();
//   int WriteProjectToImageFile(const std::string& FileName);
#pragma once

#include <string>

namespace corvana {

class TBrisel;

namespace WriteOperations {

// True when the write engine has been started; false when the operation
// already ended (OnWriteDone has then been raised, in this thread).
bool WriteImageFileToDisc(TBrisel& component, const std::string& fileName);
bool WriteProjectToDisc(TBrisel& component);
// Always -1: the outcome arrives through OnWriteDone.
int WriteProjectToImageFile(TBrisel& component, const std::string& fileName);

}  // namespace WriteOperations
}  // namespace corvana
