#!/usr/bin/env python3
"""Draws the door's screen files (door/*.dat) as ANSI art in code page 437.

Each screen is painted on an 80x25 canvas of cells and written row by row with
absolute cursor positions, so that the caller's terminal and the sysop's screen show
the same picture wherever the display's hint line landed. Only the codes the door's
own screen understands are used: ESC[r;cH and ESC[H, ESC[K and ESC[...m with 0, 1,
5, 30-37 and 40-47. Nothing is written in column 80, so no row ever wraps, and
nothing below row 23, so the window never scrolls.

The rows the game writes on are left to it: rows 1 and 2 carry the health lines in
the fight screens, row 23 the fight prompts; Stats.dat keeps the value fields blank.
Rows 1, 2 and 23 are erased, which also removes the display's "Press S to Stop or P
to Pause" hint once it has served. The fight screens erase them first, row 1 within
the display's first 12-byte block: a caller who stops the display with S at once
would otherwise keep the hint on row 1, run together with the health line the game
then writes there. The other screens erase them at the end.

    tools/make_screens.py [directory]    (default: door/ next to this script)
"""

import os
import sys

WIDTH = 79  # columns 1..79; column 80 would wrap
FIRST_ROW, LAST_ROW = 3, 22  # the art; rows 1, 2 and 23 belong to the game

# PC colour numbers.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DARK, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE = range(8, 16)

PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


class Canvas:
    def __init__(self):
        self.cells = [[(" ", GREY, BLACK) for _ in range(WIDTH + 1)] for _ in range(26)]

    def put(self, row, col, ch, fg, bg=BLACK):
        if 1 <= row <= 25 and 1 <= col <= WIDTH:
            self.cells[row][col] = (ch, fg, bg)

    def text(self, row, col, s, fg, bg=BLACK):
        for i, ch in enumerate(s):
            self.put(row, col + i, ch, fg, bg)

    def centre(self, row, s, fg, bg=BLACK, left=1, right=WIDTH):
        col = left + (right - left + 1 - len(s)) // 2
        self.text(row, col, s, fg, bg)

    def fill(self, top, left, bottom, right, ch, fg, bg=BLACK):
        for r in range(top, bottom + 1):
            for c in range(left, right + 1):
                self.put(r, c, ch, fg, bg)

    def box(self, top, left, bottom, right, fg, bg=BLACK, double=True, fill=True):
        h, v = ("═", "║") if double else ("─", "│")
        tl, tr, bl, br = ("╔", "╗", "╚", "╝") if double else ("┌", "┐", "└", "┘")
        if fill:
            self.fill(top + 1, left + 1, bottom - 1, right - 1, " ", fg, bg)
        for c in range(left + 1, right):
            self.put(top, c, h, fg, bg)
            self.put(bottom, c, h, fg, bg)
        for r in range(top + 1, bottom):
            self.put(r, left, v, fg, bg)
            self.put(r, right, v, fg, bg)
        self.put(top, left, tl, fg, bg)
        self.put(top, right, tr, fg, bg)
        self.put(bottom, left, bl, fg, bg)
        self.put(bottom, right, br, fg, bg)

    def sprite(self, row, col, lines, palette, keys=None, bg=None):
        """Draws lines of glyphs; blanks are see-through. keys, when given, is a
        parallel list whose letters pick each glyph's colour from palette."""
        for r, line in enumerate(lines):
            for c, ch in enumerate(line):
                if ch == " ":
                    continue
                key = keys[r][c] if keys else "a"
                fg = palette[key]
                back = self.cells[row + r][col + c][2] if bg is None else bg
                self.put(row + r, col + c, ch, fg, back)

    def encode(self, rows, erase_rows=(1, 2, 23), tail=None, erase_first=False):
        """The ANSI bytes for the given rows, each painted across the whole line.
        erase_first: the erased rows go before the art, the first of them in the
        first ten bytes (reset, home, erase), whatever colour the game left set."""
        out = ["\x1b[0m"]
        if erase_first:
            assert erase_rows[0] == 1
            out.append("\x1b[H\x1b[K")
            out.extend(f"\x1b[{r};1H\x1b[K" for r in erase_rows[1:])
        for r in rows:
            out.append(f"\x1b[{r};1H")
            last = WIDTH
            while last > 0 and self.cells[r][last][0] == " " and self.cells[r][last][2] == BLACK:
                last -= 1
            current = None
            for c in range(1, last + 1):
                ch, fg, bg = self.cells[r][c]
                if ch == " ":
                    fg = current[0] if current else fg  # a blank needs no new foreground
                if current != (fg, bg):
                    out.append(sgr(fg, bg))
                    current = (fg, bg)
                out.append(ch)
            out.append("\x1b[0m\x1b[K")
        if not erase_first:
            for r in erase_rows:
                out.append(f"\x1b[{r};1H\x1b[K")
        if tail:
            out.append(tail)
        return "".join(out).encode("cp437")


def sgr(fg, bg):
    parts = ["0"]
    if fg >= 8:
        parts.append("1")
    parts.append(str(30 + PC_TO_ANSI[fg & 7]))
    parts.append(str(40 + PC_TO_ANSI[bg & 7]))
    return "\x1b[" + ";".join(parts) + "m"


def art_rows():
    return range(FIRST_ROW, LAST_ROW + 1)


# --- Pieces shared by the screens -------------------------------------------------

# A fighter in a guard, facing right (the caller). Keys: h hair, s skin, t tunic,
# b belt, l legs, f feet.
HERO = [
    "   ▄▄▄▄   ",
    "  ▐████▌  ",
    "   ▀██▀   ",
    " ▄██████▄▄▄█",
    "██ ▐██▌     ",
    "▀▀ ▐██▌     ",
    "   ▐▀▀▌     ",
    "  ▐█▌▐█▌    ",
    "  ▐█▌ ▐█▌   ",
    " ▀▀▀   ▀▀▀  ",
]
HERO_KEYS = [
    "   hhhh   ",
    "  hssssh  ",
    "   ssss   ",
    " tttttttssss",
    "ss tttt     ",
    "ss tttt     ",
    "   bbbb     ",
    "  llllll    ",
    "  lll lll   ",
    " fff   fff  ",
]


def mirror(lines):
    swap = {"▌": "▐", "▐": "▌", "╔": "╗", "╗": "╔", "╚": "╝", "╝": "╚", "┌": "┐", "┐": "┌",
            "└": "┘", "┘": "└", "/": "\\", "\\": "/", "(": ")", ")": "("}
    width = max(len(l) for l in lines)
    return ["".join(swap.get(ch, ch) for ch in reversed(l.ljust(width))) for l in lines]


FOE = mirror(HERO)
FOE_KEYS = mirror(HERO_KEYS)

HERO_COLOURS = {"h": BROWN, "s": YELLOW, "t": LBLUE, "b": BROWN, "l": BLUE, "f": DARK}
FOE_COLOURS = {"h": DARK, "s": BROWN, "t": LRED, "b": DARK, "l": RED, "f": DARK}

# Big letters, five rows high, for the title.
LETTERS = {
    "V": ["█   █", "█   █", "█   █", " █ █ ", "  █  "],
    "O": [" ███ ", "█   █", "█   █", "█   █", " ███ "],
    "R": ["████ ", "█   █", "████ ", "█  █ ", "█   █"],
    "N": ["█   █", "██  █", "█ █ █", "█  ██", "█   █"],
    "H": ["█   █", "█   █", "█████", "█   █", "█   █"],
    "A": [" ███ ", "█   █", "█████", "█   █", "█   █"],
    "L": ["█    ", "█    ", "█    ", "█    ", "█████"],
    "T": ["█████", "  █  ", "  █  ", "  █  ", "  █  "],
}


def big_word(c, row, word, fg, shadow):
    width = len(word) * 6 - 1
    col = 1 + (WIDTH - width) // 2
    for i, letter in enumerate(word):
        glyph = LETTERS[letter]
        shade = [line.replace("█", "░") for line in glyph]
        c.sprite(row + 1, col + i * 6 + 1, shade, {"a": shadow})
        c.sprite(row, col + i * 6, glyph, {"a": fg})


def arena_floor(c, row):
    """Flagstones from row to LAST_ROW."""
    for r in range(row, LAST_ROW + 1):
        for col in range(1, WIDTH + 1):
            ch = "▒" if (col + (r - row) * 3) % 8 else "│"
            c.put(r, col, ch, BROWN if r == row else DARK, BLACK)
    c.fill(row, 1, row, WIDTH, "▀", BROWN, BLACK)


def banner(c, row, text, fg, bg):
    inner = f"  {text}  "
    left = 1 + (WIDTH - len(inner)) // 2
    c.text(row, left - 1, "▐", bg, BLACK)
    c.text(row, left, inner, fg, bg)
    c.text(row, left + len(inner), "▌", bg, BLACK)


def torches(c, top):
    for col in (4, WIDTH - 4):
        c.put(top, col, "▄", YELLOW)
        c.put(top + 1, col, "█", LRED)
        c.put(top + 2, col, "║", BROWN)
        c.put(top + 3, col, "║", BROWN)
        c.put(top + 4, col, "╨", DARK)


def burst(c, row, col, word, fg):
    """A star of the blow, with its word in the middle."""
    rays = [
        (0, 0, "\\"), (0, len(word) + 3, "/"),
        (2, 0, "/"), (2, len(word) + 3, "\\"),
        (0, (len(word) + 3) // 2, "│"), (2, (len(word) + 3) // 2, "│"),
    ]
    for dr, dc, ch in rays:
        c.put(row + dr, col + dc, ch, YELLOW)
    c.text(row + 1, col, "─", YELLOW)
    c.text(row + 1, col + 1, f" {word} ", RED, YELLOW)
    c.text(row + 1, col + len(word) + 3, "─", YELLOW)


def fight_stage(c, title, title_fg, title_bg):
    """The arena behind every fight screen: wall, torches, floor and a title."""
    c.fill(3, 1, 14, WIDTH, "░", DARK, BLACK)
    for r in range(4, 15, 3):
        for col in range(1, WIDTH + 1, 8):
            c.put(r, col + (r % 2) * 4, "┬", DARK)
    torches(c, 5)
    arena_floor(c, 15)
    banner(c, 3, title, title_fg, title_bg)


# --- The screens ------------------------------------------------------------------


def begin():
    c = Canvas()
    c.box(3, 2, 22, WIDTH - 1, RED)
    big_word(c, 5, "VORNHALT", LRED, RED)
    c.centre(11, "─── the fighting pits beneath the old keep ───", BROWN)
    c.sprite(12, 8, HERO, HERO_COLOURS, HERO_KEYS)
    c.sprite(12, WIDTH - 19, FOE, FOE_COLOURS, FOE_KEYS)
    lines = [
        ("Welcome back, fighter.", WHITE),
        ("", GREY),
        ("The torches are lit and the sand", GREY),
        ("is raked. Ten challengers wait", GREY),
        ("below for anyone brave enough to", GREY),
        ("step down into the pit.", GREY),
        ("", GREY),
        ("Win purses, buy training, heal", LCYAN),
        ("your wounds, climb the scores.", LCYAN),
    ]
    for i, (s, fg) in enumerate(lines):
        c.centre(13 + i, s, fg, left=20, right=WIDTH - 21)
    tail = "\x1b[23;20H\x1b[0;1;33;40mPress Enter to walk into the arena...\x1b[0m"
    return c.encode(art_rows(), tail=tail)


STAT_LABELS = [  # row, text ending at column 13 (values start at column 15)
    (6, "Alias  :"),
    (7, "Money  :"),
    (8, "Health :"),
    (9, "Score  :"),
]
SKILL_LABELS = [  # row, text ending at column 29 (values start at column 31)
    (13, "Face blow, up to    :"),
    (14, "Chest blow, up to   :"),
    (15, "Stomach blow, up to :"),
]


def stats():
    c = Canvas()
    # The record card on the left; its value fields stay black and blank.
    c.box(3, 2, 21, 44, LBLUE)
    c.text(3, 6, " FIGHTER RECORD ", YELLOW, BLUE)
    c.text(5, 4, "Who you are", LCYAN)
    for row, label in STAT_LABELS:
        c.text(row, 14 - len(label), label, WHITE)
    c.text(11, 4, "What your blows can do", LCYAN)
    for row, label in SKILL_LABELS:
        c.text(row, 30 - len(label), label, WHITE)
        c.text(row, 39, "pts", DARK)
    c.text(17, 4, "Health is what you have now; a loss", DARK)
    c.text(18, 4, "or a healing sets it again. Training", DARK)
    c.text(19, 4, "adds 5 to health and to every blow.", DARK)
    # A fighter on a plinth on the right.
    c.box(3, 48, 21, WIDTH - 1, DARK, fill=True)
    c.sprite(6, 58, HERO, HERO_COLOURS, HERO_KEYS)
    c.fill(16, 54, 16, 72, "▄", BROWN)
    c.fill(17, 53, 18, 73, "█", BROWN)
    c.centre(17, " VORNHALT ", YELLOW, BROWN, left=53, right=73)
    c.centre(20, "Keep fighting, climb high.", GREY, left=49, right=WIDTH - 2)
    tail = "\x1b[23;27H\x1b[0;1;33;40mPress Enter to go on...\x1b[0m"
    return c.encode(art_rows(), tail=tail)


INSTRUCTIONS = [
    ("HOW TO PLAY VORNHALT", YELLOW),
    ("", GREY),
    ("Menus:  move the bar with the arrow keys (or 8 and 2) and press Enter,", GREY),
    ("        or type the first letter of a line.", GREY),
    ("Fight:  pick one of ten opponents. On your turn choose where to strike,", GREY),
    ("        Face, Chest or Stomach, with the arrow keys (or 4 and 6) and Enter.", GREY),
    ("        A blow deals 0 up to that skill; the face hits hardest at first.", GREY),
    ("        Then your opponent swings one of its three blows - or misses.", GREY),
    ("Win:    beat an opponent down to 0 and its purse is added to your money", LGREEN),
    ("        and to your score. Play on and your fighter is saved.", LGREEN),
    ("Lose:   you are carried out and patched up to 100 health.", LRED),
    ("Health: wounds stay with you from fight to fight until you heal.", GREY),
    ("Train:  1000 buys 5 more points of health and 5 on every blow.", LCYAN),
    ("Heal:   100 brings you back to your full health.", LCYAN),
    ("Stats:  shows your alias, money, health, score and blows.", GREY),
    ("Quit:   saves your fighter and takes you back to the board.", GREY),
    ("", GREY),
    ("While a picture is drawn, S stops it and P pauses it.", DARK),
]


def instruct():
    c = Canvas()
    c.box(3, 1, 22, WIDTH, BROWN)
    for i, (s, fg) in enumerate(INSTRUCTIONS):
        if i == 0:
            c.centre(4, s, fg)
        else:
            c.text(4 + i, 3, s, fg)
    tail = "\x1b[23;27H\x1b[0;1;33;40mPress Enter to go on...\x1b[0m"
    return c.encode(art_rows(), tail=tail)


def face_off():
    c = Canvas()
    fight_stage(c, "YOUR TURN", YELLOW, BLUE)
    c.sprite(8, 18, HERO, HERO_COLOURS, HERO_KEYS)
    c.sprite(8, WIDTH - 30, FOE, FOE_COLOURS, FOE_KEYS)
    c.centre(19, "  Where will you strike? Face, chest or stomach...  ", WHITE)
    c.centre(20, "  Left and right choose, Enter strikes.  ", GREY)
    return c.encode(art_rows(), erase_first=True)


# The caller's fist meeting the opponent at three heights.
PUNCH = ["▄▄▄▄▄▄▄██", "▀▀▀▀▀▀▀██"]


def hit(zone, row_offset, word):
    c = Canvas()
    fight_stage(c, f"A BLOW TO THE {zone.upper()}!", WHITE, GREEN)
    c.sprite(8, 12, HERO, HERO_COLOURS, HERO_KEYS)
    c.sprite(8, 44, FOE, FOE_COLOURS, FOE_KEYS)
    c.sprite(8 + row_offset, 24, PUNCH, {"a": YELLOW})
    burst(c, 7 + row_offset, 56, word, YELLOW)
    c.centre(20, f"  Your fist lands on your opponent's {zone}.  ", LGREEN)
    return c.encode(art_rows(), erase_first=True)


# The opponent's three blows, each with its own picture.
KICK = ["██▄▄▄▄▄▄", "▀▀▀▀▀▀██"]


def enemy_blow(title, line, kind):
    c = Canvas()
    fight_stage(c, title, WHITE, RED)
    c.sprite(8, 22, HERO, HERO_COLOURS, HERO_KEYS)
    c.sprite(8, 42, FOE, FOE_COLOURS, FOE_KEYS)
    if kind == "hook":
        c.sprite(10, 31, ["▄▄▄▄▄▄▄▄▄▄▄", "▀▀▀▀▀▀▀▀▀▀▀"], {"a": BROWN})
        burst(c, 8, 10, "WHAM", YELLOW)
    elif kind == "kick":
        c.sprite(16, 33, KICK, {"a": RED})
        burst(c, 15, 10, "THUD", YELLOW)
    else:
        c.sprite(8, 32, ["▄▄▄▄▄▄▄▄▄▄", "██████████"], {"a": DARK})
        burst(c, 7, 10, "CRACK", YELLOW)
    c.centre(20, f"  {line}  ", LRED)
    return c.encode(art_rows(), erase_first=True)


SCREENS = {
    "begin.dat": begin,
    "Stats.dat": stats,
    "instruct.dat": instruct,
    "player2.dat": face_off,
    "Player4.dat": lambda: hit("face", 0, "POW"),
    "Player5.dat": lambda: hit("chest", 3, "SMACK"),
    "Player3.dat": lambda: hit("stomach", 5, "OOF"),
    "enemy2.dat": lambda: enemy_blow("IT HITS BACK!", "A hook catches you across the jaw.", "hook"),
    "enemy1.dat": lambda: enemy_blow("IT HITS BACK!", "A low kick knocks your legs about.", "kick"),
    "enemy3.dat": lambda: enemy_blow("IT HITS BACK!", "A forearm slams into your ribs.", "slam"),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "door")
    for name, draw in SCREENS.items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(draw())


if __name__ == "__main__":
    main()
