# Fails when a source of SOURCE_DIR names the recording component (TBrisel,
# the Brisel binding) or includes a header of src/recorder.
file(GLOB sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "Brisel|recorder/")
  foreach(line IN LISTS lines)
    list(APPEND found "${source}: ${line}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "the recording component is named:\n${text}")
endif()
