#!/usr/bin/env bash
# Fails on a call in src/ whose answer follows the process's locale. GTK sets the locale from the
# environment when it starts, so <cctype> classes and case maps, strtod and its kin, scanf and
# printf's floating conversions then read and write the user's language: in Turkish tolower('I')
# is not 'i', in German strtod stops at the decimal point and "%g" writes a comma. The program's
# rules use common/ascii_case.hpp and std::from_chars/std::to_chars instead. Comments and string
# literals are not read (a printf format excepted); a line that means the locale says so with a
# trailing comment `// locale wanted: <why>`.
#   scripts/check-locale-calls.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

git ls-files -z -- 'src/*.cpp' 'src/*.hpp' 'src/*.h' 'src/*.cc' | xargs -0 -r perl -e '
  use strict;
  use warnings;
  my $classes = qr/is(?:alnum|alpha|blank|cntrl|digit|graph|lower|print|punct|space|upper|xdigit)|to(?:lower|upper)/;
  my $wide = qr/isw(?:alnum|alpha|blank|cntrl|digit|graph|lower|print|punct|space|upper|xdigit)|tow(?:lower|upper)/;
  my $numbers = qr/strto(?:d|f|ld|l|ll|ul|ull|imax|umax)|ato(?:f|i|l|ll)|sto(?:d|f|ld|i|l|ll|ul|ull)|v?[sf]?scanf/;
  my $found = 0;
  for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!";
    my $text = do { local $/; <$in> };
    close $in;
    my @raw = split /\n/, $text, -1;
    # Blank out comments and the insides of literals, keeping every line where it was.
    my ($code, $formats) = ("", "");
    pos($text) = 0;
    while (pos($text) < length $text) {
      if ($text =~ m{\G(//[^\n]*)}gc || $text =~ m{\G(/\*.*?\*/)}gcs) {
        (my $gap = $1) =~ s/[^\n]/ /g;
        $code .= $gap;
        $formats .= $gap;
      } elsif ($text =~ m{\G(R"([^(\s]*)\(.*?\)\2")}gcs || $text =~ m{\G("(?:[^"\\\n]|\\.)*")}gc ||
               $text =~ m{\G(\x27(?:[^\x27\\\n]|\\.)*\x27)}gc) {
        my $literal = $1;
        (my $gap = $literal) =~ s/[^\n]/ /g;
        $code .= $gap;
        $formats .= $literal;
      } else {
        $text =~ m{\G(.)}gcs;
        $code .= $1;
        $formats .= $1;
      }
    }
    my @code = split /\n/, $code, -1;
    my @formats = split /\n/, $formats, -1;
    for my $i (0 .. $#code) {
      next if $raw[$i] =~ m{//\s*locale wanted:};
      my $why;
      if ($code[$i] =~ /(?<![\w.>])(?:std::)?((?:$classes|$wide|$numbers))\s*\(/) {
        $why = "$1 follows the locale";
      } elsif ($code[$i] =~ /(?<![\w.>])(?:std::)?(v?s?n?f?printf)\s*\(/) {
        my $call = $1;
        $why = "$call writes a floating value in the locale"
          if $formats[$i] =~ /"[^"]*%[-+ #0-9.*]*[hlLqjzt]*[fFeEgGaA][^"]*"/;
      }
      next unless $why;
      my $line = sprintf "%s:%d: %s: %s", $file, $i + 1, $why, $raw[$i] =~ s/^\s+//r;
      print "$line\n";
      $found++;
    }
  }
  if ($found) {
    print "\n$found locale-bound call(s): use common/ascii_case.hpp or std::from_chars/std::to_chars,\n",
          "or end the line with `// locale wanted: <why>` where the user\x27s locale is the point.\n";
    exit 1;
  }
'
