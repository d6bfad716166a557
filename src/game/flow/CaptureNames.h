#pragma once

// The names of screenshots and captured video frames, made from the local
// date and time.

#include <ctime>
#include <functional>
#include <string>

namespace vv {

// "Screenshots/Velvane2__YYYY_MM_DD__hh_mm_ss.bmp".
std::string ScreenshotName(const std::tm& time);
// "RecordedVideos/Velvane2__YYYY_MM_DD__hh_mm_ss-NNNNN.bmp" with the
// capture's start time and the frame number.
std::string VideoFrameName(const std::tm& start, int frame);
// The name itself while no file has it, else the first free of "-2",
// "-3" ... before the extension: two screenshots in one second both stay.
std::string UniqueFileName(const std::string& name, const std::function<bool(const std::string&)>& exists);
// The name with "-NNNNNNN" (the number, seven digits at least) before the
// extension: a series of race screenshots sorts by its race time.
std::string NumberedFileName(const std::string& name, long number);

}  // namespace vv
