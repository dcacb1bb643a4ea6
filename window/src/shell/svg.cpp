// Reading SVG text: the markup as far as outline icons need it, and the path
// data in full.
#include "shell/svg.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace quarv::svg {
namespace {

// ---- numbers, as path data and viewBox write them

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads numbers and single-letter tokens from `text`; the first failure is
// kept, and later reads give 0 without moving.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Blanks, and at most one comma among them.
  void skip_separators() {
    skip_spaces();
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      skip_spaces();
    }
  }
  bool at_end() {
    skip_spaces();
    return pos_ == text_.size();
  }
  // Whether a number starts here (after separators).
  bool number_next() {
    skip_separators();
    if (pos_ == text_.size()) return false;
    char c = text_[pos_];
    return is_digit(c) || c == '.' || c == '-' || c == '+';
  }
  char peek() const { return text_[pos_]; }
  void skip() { ++pos_; }

  double number() {
    if (!ok()) return 0;
    skip_separators();
    std::size_t begin = pos_, at = pos_;
    if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) ++at;
    std::size_t digits = 0;
    for (; at < text_.size() && is_digit(text_[at]); ++at) ++digits;
    if (at < text_.size() && text_[at] == '.')
      for (++at; at < text_.size() && is_digit(text_[at]); ++at) ++digits;
    if (digits == 0) return missing("a number is missing");
    // An exponent only when digits follow: "2e" is 2 and then a letter.
    if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
      std::size_t e = at + 1;
      if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
      if (e < text_.size() && is_digit(text_[e])) {
        for (at = e; at < text_.size() && is_digit(text_[at]);) ++at;
      }
    }
    // from_chars takes no plus sign.
    std::size_t from = text_[begin] == '+' ? begin + 1 : begin;
    double value = 0;
    auto [end, ec] = std::from_chars(text_.data() + from, text_.data() + at, value);
    if (ec != std::errc() || end != text_.data() + at || !std::isfinite(value))
      return missing("a number is out of range");
    pos_ = at;
    return value;
  }
  // An arc's flag: one character, 0 or 1, which needs no separator after it.
  bool flag() {
    if (!ok()) return false;
    skip_separators();
    if (pos_ < text_.size() && (text_[pos_] == '0' || text_[pos_] == '1')) return text_[pos_++] == '1';
    missing("an arc flag (0 or 1) is missing");
    return false;
  }
  Point point() {
    double x = number();
    return {x, number()};
  }

  bool ok() const { return error_.empty(); }
  void fail(std::string why) {
    if (ok()) error_ = fmt::format("at character {}: {}", pos_ + 1, why);
  }
  const std::string& error() const { return error_; }

 private:
  void skip_spaces() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }
  double missing(std::string why) {
    fail(std::move(why));
    return 0;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

// ---- path data

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point scaled(Point a, double k) { return {a.x * k, a.y * k}; }
// b mirrored through a.
Point reflect(Point b, Point a) { return sub(scaled(a, 2), b); }

Segment line(Point from, Point to) {
  Segment s;
  s.from = from, s.to = to;
  return s;
}

double angle_between(double ux, double uy, double vx, double vy) {
  return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

// The arc from `from` to `to` in endpoint form, turned into its centre form
// (the conversion the SVG standard gives in its implementation notes): radii
// too small to reach are scaled up, a radius of 0 makes a line, and equal end
// points make nothing.
void add_arc(std::vector<Segment>& out, Point from, double rx, double ry, double degrees, bool large, bool sweep,
             Point to) {
  if (from.x == to.x && from.y == to.y) return;
  rx = std::abs(rx), ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    out.push_back(line(from, to));
    return;
  }
  double phi = std::fmod(degrees, 360.0) * std::numbers::pi / 180;
  double cs = std::cos(phi), sn = std::sin(phi);
  double hx = (from.x - to.x) / 2, hy = (from.y - to.y) / 2;
  double x1 = cs * hx + sn * hy, y1 = -sn * hx + cs * hy;
  double reach = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  if (reach > 1) rx *= std::sqrt(reach), ry *= std::sqrt(reach);
  double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  double k = std::sqrt(std::max(0.0, num / den)) * (large == sweep ? -1 : 1);
  double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  Point centre{cs * cx1 - sn * cy1 + (from.x + to.x) / 2, sn * cx1 + cs * cy1 + (from.y + to.y) / 2};
  double ux = (x1 - cx1) / rx, uy = (y1 - cy1) / ry, vx = (-x1 - cx1) / rx, vy = (-y1 - cy1) / ry;
  double start = angle_between(1, 0, ux, uy);
  double turn = angle_between(ux, uy, vx, vy);
  if (!sweep && turn > 0) turn -= 2 * std::numbers::pi;
  if (sweep && turn < 0) turn += 2 * std::numbers::pi;
  Segment arc = line(from, to);
  arc.kind = Segment::Kind::arc;
  arc.centre = centre, arc.rx = rx, arc.ry = ry, arc.rotation = phi, arc.start = start, arc.sweep = turn;
  out.push_back(arc);
}

// The pen of a path: where it is, where its subpath began, and the control
// point a smooth curve (S, T) reflects.
struct Pen {
  Point at, start;
  char last = 0;  // the previous command, upper case
  Point control;  // the previous curve's last control point (the quadratic's own for Q and T)
};

// One command's arguments at the pen, segments into `out`. `relative` for
// the lower-case letters.
void run_command(Scanner& in, char command, bool relative, Pen& pen, std::vector<Segment>& out) {
  Point origin = relative ? pen.at : Point{};
  auto line_to = [&](Point to) {
    out.push_back(line(pen.at, to));
    pen.at = to;
  };
  auto cubic_to = [&](Point c1, Point c2, Point to) {
    Segment cubic = line(pen.at, to);
    cubic.kind = Segment::Kind::cubic;
    cubic.c1 = c1, cubic.c2 = c2;
    out.push_back(cubic);
    pen.control = c2;
    pen.at = to;
  };
  // A quadratic is a cubic with its control points two thirds of the way to q.
  auto quad_to = [&](Point q, Point to) {
    cubic_to(add(pen.at, scaled(sub(q, pen.at), 2.0 / 3)), add(to, scaled(sub(q, to), 2.0 / 3)), to);
    pen.control = q;
  };
  switch (command) {
    case 'M': pen.at = pen.start = add(origin, in.point()); break;
    case 'L': line_to(add(origin, in.point())); break;
    case 'H': line_to({in.number() + origin.x, pen.at.y}); break;
    case 'V': line_to({pen.at.x, in.number() + origin.y}); break;
    case 'C': {
      Point c1 = add(origin, in.point()), c2 = add(origin, in.point());
      cubic_to(c1, c2, add(origin, in.point()));
      break;
    }
    case 'S': {
      Point c1 = pen.last == 'C' || pen.last == 'S' ? reflect(pen.control, pen.at) : pen.at;
      Point c2 = add(origin, in.point());
      cubic_to(c1, c2, add(origin, in.point()));
      break;
    }
    case 'Q': {
      Point q = add(origin, in.point());
      quad_to(q, add(origin, in.point()));
      break;
    }
    case 'T': quad_to(pen.last == 'Q' || pen.last == 'T' ? reflect(pen.control, pen.at) : pen.at,
                      add(origin, in.point()));
      break;
    case 'A': {
      double rx = in.number(), ry = in.number(), degrees = in.number();
      bool large = in.flag(), sweep = in.flag();
      Point to = add(origin, in.point());
      if (!in.ok()) break;
      add_arc(out, pen.at, rx, ry, degrees, large, sweep, to);
      pen.at = to;
      break;
    }
    case 'Z': line_to(pen.start); break;
  }
  pen.last = command;
}

}  // namespace

Result<std::vector<Segment>> parse_path(std::string_view d) {
  Scanner in(d);
  std::vector<Segment> out;
  Pen pen;
  char command = 0;
  bool relative = false;
  while (in.ok() && !in.at_end()) {
    if (!in.number_next()) {
      char letter = in.peek();
      std::size_t index = std::string_view("MmLlHhVvCcSsQqTtAaZz").find(letter);
      if (index == std::string_view::npos) {
        in.fail(fmt::format("'{}' is not a path command", letter));
        break;
      }
      command = "MLHVCSQTAZ"[index / 2];
      relative = index % 2 == 1;
      if (pen.last == 0 && command != 'M') {
        in.fail("the path must start with a move (M or m)");
        break;
      }
      in.skip();
    } else if (command == 0 || command == 'Z') {
      in.fail(command == 0 ? "the path must start with a move (M or m)" : "a number follows Z");
      break;
    }
    run_command(in, command, relative, pen, out);
    // More numbers repeat the command; after a move they draw lines.
    if (command == 'M') command = 'L';
  }
  if (!in.ok()) return fail("bad path data " + in.error());
  return out;
}

// ---- the markup

namespace {

struct Element {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> attributes;

  std::optional<std::string_view> attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes)
      if (k == key) return v;
    return std::nullopt;
  }
};

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
}

// The start tags of the text in document order; end tags, comments,
// declarations and text between them are passed over.
Result<std::vector<Element>> start_tags(std::string_view text) {
  std::vector<Element> out;
  std::size_t at = 0;
  auto malformed = [&](std::string_view why) {
    return fail(fmt::format("not an SVG document: {} at byte {}", why, at + 1));
  };
  auto skip_past = [&](std::string_view end) {
    std::size_t found = text.find(end, at);
    if (found == std::string_view::npos) return false;
    at = found + end.size();
    return true;
  };
  auto skip_spaces = [&] {
    while (at < text.size() && is_space(text[at])) ++at;
  };
  while ((at = text.find('<', at)) != std::string_view::npos) {
    std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      if (!skip_past("-->")) return malformed("a comment is not closed");
      continue;
    }
    if (rest.starts_with("<?") || rest.starts_with("<!") || rest.starts_with("</")) {
      if (!skip_past(">")) return malformed("a tag is not closed");
      continue;
    }
    ++at;
    Element element;
    std::size_t name_at = at;
    while (at < text.size() && is_name_char(text[at])) ++at;
    element.name = text.substr(name_at, at - name_at);
    if (element.name.empty()) return malformed("a tag has no name");
    for (;;) {
      skip_spaces();
      if (at < text.size() && text[at] == '>') break;
      if (text.substr(at).starts_with("/>")) break;
      std::size_t key_at = at;
      while (at < text.size() && is_name_char(text[at])) ++at;
      std::string_view key = text.substr(key_at, at - key_at);
      skip_spaces();
      if (key.empty() || at >= text.size() || text[at] != '=') return malformed("an attribute is broken");
      ++at;
      skip_spaces();
      if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return malformed("an attribute has no quotes");
      char quote = text[at++];
      std::size_t end = text.find(quote, at);
      if (end == std::string_view::npos) return malformed("an attribute is not closed");
      element.attributes.emplace_back(key, text.substr(at, end - at));
      at = end + 1;
    }
    out.push_back(std::move(element));
  }
  return out;
}

Result<void> read_view_box(const Element& svg, Document& doc) {
  auto box = svg.attribute("viewBox");
  if (!box) return fail("the <svg> element has no viewBox");
  Scanner in(*box);
  doc.min_x = in.number(), doc.min_y = in.number(), doc.width = in.number(), doc.height = in.number();
  if (!in.ok() || !in.at_end() || !(doc.width > 0) || !(doc.height > 0))
    return fail(fmt::format("bad viewBox \"{}\": it needs four numbers, the last two above 0", *box));
  return {};
}

// Only strokes with round ends and corners are drawn, so a document that asks
// for anything else is refused rather than drawn differently.
Result<void> read_stroke(const Element& svg, Document& doc) {
  auto fill = svg.attribute("fill");
  if (fill != "none")
    return fail(fmt::format("only outline icons are drawn: the fill is \"{}\", not \"none\"",
                            fill ? *fill : "black (unset)"));
  for (std::string_view key : {"stroke-linecap", "stroke-linejoin"}) {
    auto value = svg.attribute(key);
    if (value != "round")
      return fail(fmt::format("only round caps and joins are drawn: {} is \"{}\"", key, value ? *value : "unset"));
  }
  if (auto width = svg.attribute("stroke-width")) {
    Scanner in(*width);
    doc.stroke_width = in.number();
    if (!in.ok() || !in.at_end() || doc.stroke_width < 0) return fail(fmt::format("bad stroke-width \"{}\"", *width));
  }
  return {};
}

}  // namespace

Result<Document> parse(std::string_view text) {
  auto tags = start_tags(text);
  if (!tags) return fail(tags.error());
  if (tags->empty() || tags->front().name != "svg")
    return fail(tags->empty() ? "not an SVG document: it has no elements"
                              : fmt::format("not an SVG document: it starts with <{}>, not <svg>", tags->front().name));
  Document doc;
  if (auto box = read_view_box(tags->front(), doc); !box) return fail(box.error());
  if (auto stroke = read_stroke(tags->front(), doc); !stroke) return fail(stroke.error());
  int paths = 0;
  for (std::size_t i = 1; i < tags->size(); ++i) {
    const Element& element = (*tags)[i];
    if (element.name == "title" || element.name == "desc") continue;
    if (element.name != "path")
      return fail(fmt::format("unsupported element <{}>: only <path> elements are drawn", element.name));
    ++paths;
    auto d = element.attribute("d");
    if (!d) return fail(fmt::format("path {} has no d attribute", paths));
    auto segments = parse_path(*d);
    if (!segments) return fail(fmt::format("path {}: {}", paths, segments.error()));
    doc.segments.insert(doc.segments.end(), segments->begin(), segments->end());
  }
  return doc;
}

}  // namespace quarv::svg
