// The yardstick for the whole-run benchmark: the same job done the plain
// standard-library way (istream::getline with a delimiter and a length
// limit, atof, operator<< on double). Well-formed input only: it reports
// nothing and does not skip a byte-order mark.

#include <cstdlib>
#include <fstream>

int main() {
  std::ifstream in("input.csv");
  std::ofstream x_out("outputX.csv");
  std::ofstream z_out("outputZ.csv");
  char field[256];
  bool first = true;
  do {
    in.getline(field, sizeof field, ',');
    if (!first && field[0] == '\0') continue;
    const double x1 = std::atof(field);
    in.getline(field, sizeof field, '\n');
    const double x2 = std::atof(field);
    const double z1 = ((x1 - x2) + x2 * x2) + 5.0;
    const double z2 = (x1 * x2) + 5.0;
    if (!first) {
      x_out << '\n';
      z_out << '\n';
    }
    x_out << x1 << ',' << x2;
    z_out << z1 << ',' << z2;
    first = false;
  } while (!in.eof() && !in.fail());
}
