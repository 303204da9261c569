#include "model/z_model.h"

#include "number/number_format.h"
#include "platform/line_break.h"

namespace simulator {

ZPair compute_z(XPair x) {
  return {((x.x1 - x.x2) + x.x2 * x.x2) + kZAddend, (x.x1 * x.x2) + kZAddend};
}

void write_row(OutputStream& out, double first, double second,
               bool is_first_row) {
  char* p = begin_rows(out, 1);
  if (!is_first_row) p = write_row_separator(p);
  p = format_number(first, p);
  *p++ = ',';
  end_rows(out, format_number(second, p), 1);
}

}  // namespace simulator
