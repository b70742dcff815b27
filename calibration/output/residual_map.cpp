#include "calibration/output/residual_map.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "calibration/output/utf8_scan.hpp"

namespace calibration {
namespace {

// The page, in user units (0.25 mm each at the stated width of 200 mm).
constexpr double PAGE_WIDTH = 800;
constexpr double PAGE_WIDTH_MM = 200;
constexpr double MARGIN = 40;                              // page edge to the map frame
constexpr double FRAME_WIDTH = PAGE_WIDTH - 2 * MARGIN;
constexpr double FRAME_TOP = 56;                           // below the title
constexpr double PAD = 90;                                 // frame to the points' box: names and arrows
constexpr double BOX_MAX = FRAME_WIDTH - 2 * PAD;          // the points' box fits a square of this side
constexpr double RESIDUAL_TARGET = 100;                    // the largest residual is drawn 40..100 units long
constexpr double BAR_TARGET = FRAME_WIDTH / 4;             // the map's scale bar, at most this long
constexpr double DEGENERATE_SPAN = 100;                    // metres shown when all points coincide
constexpr double LINE = 20;                                // caption line pitch
constexpr double MARKER_RADIUS = 4.5;
constexpr double RING_RADIUS = MARKER_RADIUS + 5;          // the ring around the largest residual's marker
constexpr double LABEL_OFFSET = RING_RADIUS + 5;           // marker centre to its label, clear of the ring
constexpr std::string_view ACCENT = "#c00000";             // the largest residual of a fitted point
// The largest check point's ring: dashed, in black, so that it reads apart
// from the fitted point's in print too.
constexpr std::string_view CHECK_RING = "fill=\"none\" stroke=\"black\" stroke-width=\"1.2\" stroke-dasharray=\"3 2\"";

// Coordinates in the text: two decimals (0.0025 mm on paper), fixed form,
// full stop whatever the locale.
void AppendFixed(std::string& out, double v, int decimals = 2) {
  char buffer[400];  // the fixed form of any double: 309 integer digits, sign, point, decimals
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  out.append(buffer, r.ptr);
}

// Values of the metadata: shortest round-trip form.
void AppendExact(std::string& out, double v) {
  char buffer[32];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

// `text` as XML character data or attribute value (UTF-8): markup characters
// as entities; ill-formed UTF-8 and the characters XML 1.0 does not allow
// (control bytes other than tab, line feed and carriage return; U+FFFE and
// U+FFFF) as U+FFFD.
void AppendXmlText(std::string& out, std::string_view text) {
  constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x80) {
      const Utf8Sequence s = ScanUtf8(p, end);
      const bool nonCharacter = s.valid && s.length == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] >= 0xBE;
      if (s.valid && !nonCharacter) {
        out.append(reinterpret_cast<const char*>(p), s.length);
      } else {
        out += REPLACEMENT;
      }
      p += s.length;
      continue;
    }
    ++p;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t':
      case '\n':
      case '\r': out += static_cast<char>(c); break;
      default:
        if (c < 0x20) {
          out += REPLACEMENT;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// The digits of mantissa * 10^exponent as a decimal number ("500", "0.02").
std::string DecimalText(int mantissa, int exponent) {
  std::string text;
  if (exponent >= 0) {
    text = std::to_string(mantissa);
    text.append(static_cast<std::size_t>(exponent), '0');
  } else {
    text = "0.";
    text.append(static_cast<std::size_t>(-exponent - 1), '0');
    text += std::to_string(mantissa);
  }
  return text;
}

// A round length with its unit: km from 1 km, m from 1 m, cm from 1 cm, else mm.
std::string LengthText(RoundLength length) {
  struct Unit {
    int exponent;
    std::string_view name;
  };
  constexpr Unit UNITS[] = {{3, " km"}, {0, " m"}, {-2, " cm"}, {-3, " mm"}};
  for (const Unit& unit : UNITS) {
    if (length.exponent >= unit.exponent || unit.exponent == -3) {
      return DecimalText(length.mantissa, length.exponent - unit.exponent) + std::string(unit.name);
    }
  }
  return {};  // not reached: the last unit takes every length
}

struct Pen {
  std::string& out;

  void Attribute(std::string_view name, double v) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendFixed(out, v);
    out += '"';
  }
  void Line(double x1, double y1, double x2, double y2, std::string_view style) {
    out += "<line";
    Attribute("x1", x1);
    Attribute("y1", y1);
    Attribute("x2", x2);
    Attribute("y2", y2);
    out += ' ';
    out += style;
    out += "/>\n";
  }
  void Circle(double cx, double cy, double r, std::string_view style) {
    out += "<circle";
    Attribute("cx", cx);
    Attribute("cy", cy);
    Attribute("r", r);
    out += ' ';
    out += style;
    out += "/>\n";
  }
  // Text at (x, y), its words already escaped or plain ASCII.
  void Text(double x, double y, double size, std::string_view anchor, std::string_view body,
            std::string_view extra = {}) {
    out += "<text";
    Attribute("x", x);
    Attribute("y", y);
    Attribute("font-size", size);
    out += " text-anchor=\"";
    out += anchor;
    out += '"';
    if (!extra.empty()) {
      out += ' ';
      out += extra;
    }
    out += '>';
    out += body;
    out += "</text>\n";
  }
  // An arrow from (x1, y1) to (x2, y2): the shaft and a filled head.
  void Arrow(double x1, double y1, double x2, double y2, std::string_view colour) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double length = std::hypot(dx, dy);
    if (!(length > 0)) return;
    const double head = std::min(9.0, 0.5 * length), half = 0.4 * head;
    const double ux = dx / length, uy = dy / length;
    const double bx = x2 - ux * head, by = y2 - uy * head;  // the head's base centre
    std::string style = "stroke=\"" + std::string(colour) + "\" stroke-width=\"1.6\"";
    Line(x1, y1, bx, by, style);
    out += "<polygon points=\"";
    const double corners[][2] = {{x2, y2}, {bx - uy * half, by + ux * half}, {bx + uy * half, by - ux * half}};
    for (const auto& c : corners) {
      AppendFixed(out, c[0]);
      out += ',';
      AppendFixed(out, c[1]);
      out += ' ';
    }
    out.back() = '"';
    out += " fill=\"";
    out += colour;
    out += "\"/>\n";
  }
  // A scale bar of `length` units from (x, y), ticks at both ends, its label above.
  void ScaleBar(double x, double y, double length, std::string_view label, std::string_view colour) {
    const std::string style = "stroke=\"" + std::string(colour) + "\" stroke-width=\"2\"";
    Line(x, y, x + length, y, style);
    Line(x, y - 5, x, y + 5, style);
    Line(x + length, y - 5, x + length, y + 5, style);
    Text(x, y - 9, 13, "start", label);
  }
};

std::string Escaped(std::string_view text) {
  std::string out;
  AppendXmlText(out, text);
  return out;
}

}  // namespace

double RoundLength::Value() const { return mantissa * std::pow(10.0, exponent); }

RoundLength RoundDown(double v) {
  int exponent = static_cast<int>(std::floor(std::log10(v)));
  // log10 may land one off near a power of ten: correct against the value.
  if (std::pow(10.0, exponent) > v) --exponent;
  if (std::pow(10.0, exponent + 1) <= v) ++exponent;
  const double power = std::pow(10.0, exponent);
  const int mantissa = 5 * power <= v ? 5 : 2 * power <= v ? 2 : 1;
  return {mantissa, exponent};
}

ResidualMapLayout LayOutResidualMap(std::span<const MapPoint> points) {
  ResidualMapLayout layout{};
  double northMin = points[0].controlX, eastMax = points[0].controlY;
  layout.northMax = northMin;
  layout.eastMin = eastMax;
  layout.largest = layout.largestCheck = points.size();
  layout.largestResidual = layout.largestCheckResidual = -1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const MapPoint& p = points[i];
    northMin = std::min(northMin, p.controlX);
    layout.northMax = std::max(layout.northMax, p.controlX);
    layout.eastMin = std::min(layout.eastMin, p.controlY);
    eastMax = std::max(eastMax, p.controlY);
    const double residual = std::hypot(p.computedX - p.controlX, p.computedY - p.controlY);
    // Strictly greater: the first of equal ones, fitted and check points apart.
    std::size_t& index = p.checkPoint ? layout.largestCheck : layout.largest;
    double& length = p.checkPoint ? layout.largestCheckResidual : layout.largestResidual;
    if (residual > length) {
      length = residual;
      index = i;
    }
  }
  const double northSpan = layout.northMax - northMin, eastSpan = eastMax - layout.eastMin;
  const double span = std::max(northSpan, eastSpan);
  layout.scale = BOX_MAX / (span > 0 ? span : DEGENERATE_SPAN);
  // The box is centred across the frame; its height follows the northing span.
  layout.left = MARGIN + (FRAME_WIDTH - eastSpan * layout.scale) / 2;
  layout.top = FRAME_TOP + PAD;
  layout.frameBottom = layout.top + northSpan * layout.scale + PAD;
  // Every arrow, a check point's too, at most the readable length.
  const double drawn = std::max(layout.largestResidual, layout.largestCheckResidual);
  layout.exaggeration = drawn > 0 ? RoundDown(RESIDUAL_TARGET / (drawn * layout.scale)) : RoundLength{1, 0};
  return layout;
}

std::string ResidualMapSvg(std::span<const MapPoint> points, std::string_view subject,
                           std::span<const std::string_view> caption) {
  const ResidualMapLayout m = LayOutResidualMap(points);
  const double residualScale = m.scale * m.exaggeration.Value();  // units per metre of residual
  const double barsY = m.frameBottom + 42, legendY = barsY + 36, captionY = legendY + 58;
  const double pageHeight = captionY + LINE * static_cast<double>(caption.size()) + 24;

  std::string out;
  out.reserve(4096 + 640 * points.size());
  Pen pen{out};
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
  out += " width=\"";
  AppendFixed(out, PAGE_WIDTH_MM, 0);
  out += "mm\" height=\"";
  AppendFixed(out, pageHeight * PAGE_WIDTH_MM / PAGE_WIDTH);
  out += "mm\" viewBox=\"0 0 ";
  AppendFixed(out, PAGE_WIDTH, 0);
  out += ' ';
  AppendFixed(out, pageHeight);
  out += "\" font-family=\"sans-serif\">\n";
  const std::string title = subject.empty() ? std::string("Residual map") : "Residual map: " + Escaped(subject);
  out += "<title>" + title + "</title>\n";
  out += "<desc>Control points in the Gauss-Krueger plane, northing X up, easting Y right. "
         "Map x = left + (Y - east-min) * scale, map y = top + (north-max - X) * scale (user units, "
         "metres). Residual vectors (computed minus control position) are drawn at exaggeration * scale "
         "user units per metre.</desc>\n";
  out += "<metadata>\n<map:transform xmlns:map=\"urn:datumfit:residual-map\"";
  const struct {
    std::string_view name;
    double value;
  } transform[] = {{"north-max", m.northMax}, {"east-min", m.eastMin}, {"left", m.left},
                   {"top", m.top},            {"scale", m.scale},      {"exaggeration", m.exaggeration.Value()}};
  for (const auto& t : transform) {
    out += ' ';
    out += t.name;
    out += "=\"";
    AppendExact(out, t.value);
    out += '"';
  }
  out += "/>\n</metadata>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  pen.Text(MARGIN, 34, 18, "start", title, "font-weight=\"bold\"");

  // The frame, with the plane coordinates of its upper left and lower right corners.
  out += "<rect";
  pen.Attribute("x", MARGIN);
  pen.Attribute("y", FRAME_TOP);
  pen.Attribute("width", FRAME_WIDTH);
  pen.Attribute("height", m.frameBottom - FRAME_TOP);
  out += " fill=\"none\" stroke=\"black\" stroke-width=\"1\"/>\n";
  const auto corner = [&](double mapX, double mapY) {
    std::string text = "X ";
    AppendFixed(text, m.northMax - (mapY - m.top) / m.scale, 1);
    text += "  Y ";
    AppendFixed(text, m.eastMin + (mapX - m.left) / m.scale, 1);
    return text;
  };
  pen.Text(MARGIN + 6, FRAME_TOP + 15, 11, "start", corner(MARGIN, FRAME_TOP));
  pen.Text(MARGIN + FRAME_WIDTH - 6, m.frameBottom - 7, 11, "end",
           corner(MARGIN + FRAME_WIDTH, m.frameBottom));

  // North arrow in the upper right corner.
  const double northX = MARGIN + FRAME_WIDTH - 24;
  pen.Arrow(northX, FRAME_TOP + 62, northX, FRAME_TOP + 26, "black");
  pen.Text(northX, FRAME_TOP + 20, 14, "middle", "N", "font-weight=\"bold\"");

  // The points: marker, residual arrow, name and residual length.
  for (std::size_t i = 0; i < points.size(); ++i) {
    const MapPoint& p = points[i];
    const bool largest = i == m.largest && m.largestResidual > 0;
    const bool largestCheck = i == m.largestCheck && m.largestCheckResidual > 0;
    const double cx = m.left + (p.controlY - m.eastMin) * m.scale;
    const double cy = m.top + (m.northMax - p.controlX) * m.scale;
    out += "<g class=\"point ";
    out += p.checkPoint ? "check" : "fit";
    if (largest) out += " largest";
    if (largestCheck) out += " largest-check";
    out += "\">\n";
    if (largestCheck) pen.Circle(cx, cy, RING_RADIUS, CHECK_RING);
    if (largest) pen.Circle(cx, cy, RING_RADIUS,
                            "fill=\"none\" stroke=\"" + std::string(ACCENT) + "\" stroke-width=\"1.6\"");
    pen.Arrow(cx, cy, cx + (p.computedY - p.controlY) * residualScale,
              cy - (p.computedX - p.controlX) * residualScale, largest ? ACCENT : "black");
    pen.Circle(cx, cy, MARKER_RADIUS,
               p.checkPoint ? "class=\"marker\" fill=\"white\" stroke=\"black\" stroke-width=\"1.6\""
                            : "class=\"marker\" fill=\"black\"");
    // The name and the residual's length on the side the arrow does not point to.
    const bool left = p.computedY > p.controlY;
    const double labelX = left ? cx - LABEL_OFFSET : cx + LABEL_OFFSET;
    std::string label = "<tspan class=\"name\">" + Escaped(p.name) + "</tspan><tspan";
    label += " dy=\"13\" x=\"";
    AppendFixed(label, labelX);
    label += "\" font-size=\"10\">";
    // Millimetres with one decimal: a sub-millimetre residual still reads.
    AppendFixed(label, 1000 * std::hypot(p.computedX - p.controlX, p.computedY - p.controlY), 1);
    label += " mm";
    if (largest) label += ", largest";
    if (largestCheck) label += ", largest check";
    label += "</tspan>";
    pen.Text(labelX, cy - 8, 13, left ? "end" : "start", label, largest ? "fill=\"" + std::string(ACCENT) + "\"" : std::string());
    out += "</g>\n";
  }

  // The scale bars: the map's, and the residuals'.
  const RoundLength bar = RoundDown(BAR_TARGET / m.scale);
  pen.ScaleBar(MARGIN, barsY, bar.Value() * m.scale, "map: " + LengthText(bar), "black");
  const std::string exaggeration = "\xC3\x97" + DecimalText(m.exaggeration.mantissa, m.exaggeration.exponent);
  if (const double drawn = std::max(m.largestResidual, m.largestCheckResidual); drawn > 0) {
    const RoundLength residualBar = RoundDown(drawn);
    pen.ScaleBar(PAGE_WIDTH / 2, barsY, residualBar.Value() * residualScale,
                 "residuals " + exaggeration + ": " + LengthText(residualBar), ACCENT);
  } else {
    pen.Text(PAGE_WIDTH / 2, barsY, 13, "start", "residuals: all zero");
  }

  // The legend.
  pen.Circle(MARGIN + 5, legendY - 4, MARKER_RADIUS, "fill=\"black\"");
  pen.Text(MARGIN + 16, legendY, 12, "start", "control point");
  pen.Circle(MARGIN + 135, legendY - 4, MARKER_RADIUS, "fill=\"white\" stroke=\"black\" stroke-width=\"1.6\"");
  pen.Text(MARGIN + 146, legendY, 12, "start", "check point");
  pen.Arrow(MARGIN + 250, legendY - 4, MARGIN + 285, legendY - 4, "black");
  pen.Text(MARGIN + 292, legendY, 12, "start", "residual: computed minus control position, " + exaggeration);
  // The marks of the largest residuals, on a line of their own.
  pen.Circle(MARGIN + 5, legendY + 14, RING_RADIUS,
             "fill=\"none\" stroke=\"" + std::string(ACCENT) + "\" stroke-width=\"1.6\"");
  pen.Text(MARGIN + 20, legendY + 18, 12, "start", "largest residual of a fitted point");
  pen.Circle(MARGIN + 255, legendY + 14, RING_RADIUS, CHECK_RING);
  pen.Text(MARGIN + 270, legendY + 18, 12, "start", "largest residual of a check point");

  // The caption.
  for (std::size_t i = 0; i < caption.size(); ++i) {
    pen.Text(MARGIN, captionY + LINE * static_cast<double>(i), 14, "start", Escaped(caption[i]));
  }
  out += "</svg>\n";
  return out;
}

}  // namespace calibration
