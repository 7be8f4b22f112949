#include "core/area_table.h"

#include <algorithm>

#include "core/tag_checksum.h"

namespace tagmind {

void AreaTable::clear() {
  lines_.clear();
  files_.clear();
  index_.clear();
  index_lines_ = 0;
  loaded_ = false;
}

void AreaTable::load(std::vector<AreaLine> lines, std::vector<AreasFileRange> files) {
  lines_ = std::move(lines);
  files_ = std::move(files);
  index_.clear();
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (!lines_[i].tag.empty()) index_.emplace_back(lines_[i].checksum, i);
  std::sort(index_.begin(), index_.end());
  index_lines_ = lines_.size();
  loaded_ = true;
}

std::optional<std::size_t> AreaTable::find_area(std::string_view tag) const {
  const std::uint16_t checksum = tag_checksum(tag);
  auto is_the_area = [&](std::size_t i) {
    const AreaLine& area = lines_[i];
    return area.checksum == checksum && !area.tag.empty() && tags_equal(area.tag, tag);
  };
  if (index_lines_ == lines_.size()) {
    // Candidates come in line order, so the first line of the tag wins.
    auto it = std::lower_bound(index_.begin(), index_.end(), std::make_pair(checksum, std::size_t{0}));
    for (; it != index_.end() && it->first == checksum; ++it)
      if (it->second < lines_.size() && is_the_area(it->second)) return it->second;
    return std::nullopt;
  }
  // A table not read from the areas files has no index.
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (is_the_area(i)) return i;
  return std::nullopt;
}

}  // namespace tagmind
