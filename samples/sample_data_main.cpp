// Writes the sample data set into a folder (made when missing):
//
//   quarry_sample_data FOLDER
//
// FOLDER/sample-5m.csv and FOLDER/sample-1h.csv, the same bytes on every run.
#include <exception>
#include <iostream>

#include "samples/sample_data.h"
#include "util/file_store.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quarry_sample_data FOLDER" << std::endl;
    return 2;
  }
  try {
    const wren::quarry::util::FileStore folder(argv[1]);
    wren::quarry::samples::writeSampleData(folder);
    std::cout << "Sample data written: " << folder.pathOf(wren::quarry::samples::kFiveMinuteFile).string() << ", "
              << folder.pathOf(wren::quarry::samples::kHourFile).string() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "Cannot write the sample data into " << argv[1] << ": " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
