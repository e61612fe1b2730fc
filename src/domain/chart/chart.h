// A chart the strategy asks to draw beside the bars. A plain value. The
// chained setters keep their names; the fields are named apart from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "domain/chart/plot.h"

namespace wren::quarry::domain::chart {

// Setters that return Chart& change this object in place and can be chained; the void setters
// write the same fields, so both styles give the same chart.
class Chart {
 public:
  explicit Chart(std::string name) : name_(std::move(name)) {}

  Chart& setOverlay(bool overlay) {
    overlay_ = overlay;
    return *this;
  }
  Chart& backgroundColor(std::string color) {
    backgroundColor_ = std::move(color);
    return *this;
  }
  // Neither size setter checks its value: zero and negative numbers are stored as given, and 0 is
  // also what a chart holds before a size is set.
  Chart& width(int32_t w) {
    width_ = w;
    return *this;
  }
  Chart& height(int32_t h) {
    height_ = h;
    return *this;
  }
  // Appends, so plots keep the order of the calls and a repeated name stays in the list twice;
  // setPlotList replaces the whole list instead.
  Chart& withPlot(Plot plot) {
    plotList_.push_back(std::move(plot));
    return *this;
  }

  bool isOverlay() const { return overlay_; }
  const std::string& getName() const { return name_; }
  const std::string& getBackgroundColor() const { return backgroundColor_; }
  int32_t getWidth() const { return width_; }
  int32_t getHeight() const { return height_; }
  const std::vector<Plot>& getPlotList() const { return plotList_; }

  void setName(std::string v) { name_ = std::move(v); }
  void setBackgroundColor(std::string v) { backgroundColor_ = std::move(v); }
  void setWidth(int32_t v) { width_ = v; }
  void setHeight(int32_t v) { height_ = v; }
  void setPlotList(std::vector<Plot> v) { plotList_ = std::move(v); }

 private:
  bool overlay_ = false;
  std::string name_;
  std::string backgroundColor_ = "#FFFFFF";
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<Plot> plotList_;
};

}  // namespace wren::quarry::domain::chart
