// The parts a URL pattern component compiles to, and matching against them. Internal to the
// toolkit: UrlPattern uses them, and tests check the matcher against the regular expression
// the URL Pattern Standard would generate for the same parts.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit::url_pattern_parts {

enum class PartType { FixedText, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  Modifier modifier = Modifier::None;
  std::string value;   // fixed text (FixedText only)
  std::string prefix;  // fixed text before a wildcard, inside its group
  std::string suffix;  // fixed text after a wildcard, inside its group
  std::string name;    // group name of a wildcard
};

// One compiled component: its parts and the character a segment wildcard may not span.
struct CompiledComponent {
  std::vector<Part> parts;
  char delimiter = 0;  // 0: a segment wildcard may span anything
};

struct ComponentOptions {
  char delimiter = 0;  // segment wildcards stop at this character
  char prefix = 0;     // a character before a group that belongs to the group
};

inline constexpr ComponentOptions kDefaultOptions{};
inline constexpr ComponentOptions kHostnameOptions{'.', 0};
inline constexpr ComponentOptions kPathnameOptions{'/', '/'};

// Parses one component's pattern string into parts, leaving fixed text as written.
std::expected<CompiledComponent, std::string> parse_component(std::string_view pattern, ComponentOptions options);

// Whether the whole of `value` matches the component.
bool component_matches(const CompiledComponent& component, std::string_view value);

}  // namespace toolkit::url_pattern_parts
