# SPDX-License-Identifier: MIT
# Reads a pane captured with its colours (tmux capture-pane -e -p) and
# prints, for every row, one letter per cell:
#   W  bright white on black, no other attribute (what the program sets)
#   D  the terminal's default colours and no attribute
#   K  default foreground on black (a cell cleared in the program's colours)
#   o  anything else
# With mode=text it prints the characters instead, so that both outputs line
# up cell for cell. The state carries from one row to the next, as tmux
# writes only the changes.
BEGIN {
  esc = sprintf("%c", 27)
  Reset()
}

function Reset() {
  fg = "d"; bg = "d"; attributes = 0
}

function Apply(parameters,    count, part, i, code) {
  if (parameters == "") parameters = "0"
  count = split(parameters, part, ";")
  for (i = 1; i <= count; i++) {
    code = part[i] + 0
    if (code == 0) Reset()
    else if (code == 39) fg = "d"
    else if (code == 49) bg = "d"
    else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) fg = code
    else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) bg = code
    else if (code == 38 || code == 48) {
      # 38;5;n or 38;2;r;g;b: some other colour
      if (code == 38) fg = "x"; else bg = "x"
      i += (part[i + 1] == 5) ? 2 : 4
    }
    else if (code >= 1 && code <= 9) attributes++
    else if (code >= 21 && code <= 29) attributes = 0
  }
}

function Class() {
  if (attributes > 0) return "o"
  if (fg == 97 && bg == 40) return "W"
  if (fg == "d" && bg == "d") return "D"
  if (fg == "d" && bg == 40) return "K"
  return "o"
}

{
  line = $0
  out = ""
  i = 1
  n = length(line)
  while (i <= n) {
    c = substr(line, i, 1)
    if (c == esc && substr(line, i + 1, 1) == "[") {
      j = i + 2
      while (j <= n && substr(line, j, 1) ~ /[0-9;]/) j++
      if (substr(line, j, 1) == "m") Apply(substr(line, i + 2, j - i - 2))
      i = j + 1
      continue
    }
    out = out (mode == "text" ? c : Class())
    i++
  }
  print out
}
