// One series of values in a strategy's chart. A plain value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wren::quarry::domain::chart {

enum class PlotStyle : int32_t { LINE = 0, COLUMN = 1 };
inline constexpr int32_t getValue(PlotStyle style) { return static_cast<int32_t>(style); }
// The member with that value; absent when none has it.
std::optional<PlotStyle> plotStyleFromValue(int32_t value);
inline constexpr std::array<PlotStyle, 2> kPlotStyleValues = {PlotStyle::LINE, PlotStyle::COLUMN};
const char* toString(PlotStyle style);

class Plot {
 public:
  explicit Plot(std::string name) : name_(std::move(name)) {}

  Plot& withColor(std::string color) {
    color_ = std::move(color);
    return *this;
  }
  Plot& withIndicatorValues(std::vector<float> values) {
    indicatorValues_ = std::move(values);
    return *this;
  }
  Plot& withPricePrecision(int32_t precision) {
    pricePrecision_ = precision;
    return *this;
  }
  // Absent when the strategy sent a style number that has no member.
  Plot& withStyle(std::optional<PlotStyle> style) {
    style_ = style;
    return *this;
  }

  const std::string& getName() const { return name_; }
  const std::string& getColor() const { return color_; }
  // Absent until set.
  const std::optional<std::vector<float>>& getIndicatorValues() const { return indicatorValues_; }
  int32_t getPricePrecision() const { return pricePrecision_; }
  std::optional<PlotStyle> getStyle() const { return style_; }

  void setName(std::string v) { name_ = std::move(v); }
  void setColor(std::string v) { color_ = std::move(v); }
  void setIndicatorValues(std::optional<std::vector<float>> v) { indicatorValues_ = std::move(v); }
  void setPricePrecision(int32_t v) { pricePrecision_ = v; }
  void setStyle(std::optional<PlotStyle> v) { style_ = v; }

 private:
  std::string name_;
  std::string color_ = "#000000";
  std::optional<std::vector<float>> indicatorValues_;
  int32_t pricePrecision_ = 0;
  std::optional<PlotStyle> style_ = PlotStyle::LINE;
};

}  // namespace wren::quarry::domain::chart
