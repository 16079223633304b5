// The picture of smfroll: the layout of a piano roll (time in seconds
// along x, keys up y, the drums on a lane of their own below) written as
// SVG by hand, and the HTML page around it with hover and zoom.
#ifndef NOTAFLUX_FRONTENDS_SMFROLL_DRAW_H
#define NOTAFLUX_FRONTENDS_SMFROLL_DRAW_H

#include <cstdint>
#include <string>

#include "smfroll_model.h"

struct DrawOptions {
  int width = 1200;
  int height = 720;
  bool interactive = false;  // each note carries what the page's hover tells
  size_t mostrects = 60000;  // merged runs closer than a pixel join until they are no more
};

// The whole SVG document.
std::string drawsvg(const RollFacts& facts, const NoteStore& store, const Selection& sel, const DrawOptions& o);

// The page: the SVG (drawn interactive), a tooltip and the zoom controls.
std::string htmlpage(const std::string& title, const std::string& svg);

// "1:02.500", "0:05.000", "1:00:00.000"
std::string clocktext(uint64_t micros);

#endif
