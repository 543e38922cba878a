#!/usr/bin/env python3
"""Builds the language files (dictionaries, trigram tables, short English words) from
already-fetched sources. build.sh fetches the sources and calls this script;
standard library only, so the build needs nothing but python3.

Every quality rule below is an assertion: a violated rule stops the build
with a message and writes nothing, so a bad list can never be committed by
accident. The outputs depend only on the inputs (sorted, gzip mtime 0), so the
same source packages always give byte-identical files.
"""

import argparse
import collections
import gzip
import io
import json
import math
import os
import re
import sys

# ---------------------------------------------------------------------------
# Targets. The swap thresholds were tuned on tables of this size and shape
# (type counts over ~163k Russian forms and ~59k English words); keeping the
# sizes keeps ln(c/N) on the same scale.
RU_TARGET = 162_760
EN_TARGET = 59_276
DIGITS = 6

# The English table is counted over the most frequent dictionary words plus
# SCOWL's common abbreviations, acronyms and names, not over the whole list:
# that gives the reference table's scale (N about 425,000, about 8,100 keys,
# values -12.96 .. -4.37). Counting the whole 59k list gives N 523k, common
# windows 0.1-0.2 lower and fewer rare windows, so more acronyms and technical
# tokens score as junk. Abbreviations stop at level 40: level 50 brings «pdf»,
# whose window "df " lifts the keyboard run «asdf» out of junk.
EN_REFERENCE_N = 424_662
EN_TRIGRAM_TOP = 37_000
EN_TRIGRAM_EXTRA = (("abbreviations", 70), ("upper", 70), ("proper-names", 70))

# Programming identifiers: the pieces of the identifiers in the C library and
# Linux kernel headers (split at underscores, digits and case changes), taken
# when at least this many header files use them. These are the tokens
# programmers type in running text (buf, ctx, fd, nfds, fcntl, errno); no
# frequency corpus attests them, so they go in before the frequency fill and
# every collision they make is judged like any other.
IDENT_MIN_FILES = 5
IDENT_MIN_LEN, IDENT_MAX_LEN = 2, 10
# A technical word is widespread when this many header files use it, or when
# SCOWL lists it as an abbreviation at this level or below; only a widespread
# one stays beside a rare Russian twin (collision policy, rule 5).
IDENT_WIDE_FILES = 20
ABBREVIATION_WIDE_LEVEL = 50

# SCOWL abbreviations up to this level go into the dictionary (they already
# feed the trigram table): lower-cased acronyms and short forms such as ieee,
# eof, mtu, utc.
EN_ABBREVIATION_LEVEL = 70

# Short English words a two- or three-letter Cyrillic token may be converted to: English words this
# frequent (per million) whose Russian-layout form is no Russian word and scores at most this on the
# Russian table, so that a Russian writer practically never types it (the three-letter rule's limit).
SHORT_EN_MIN_PM = 20.0
SHORT_EN_MAX_RU_PLAUSIBILITY = -10.0

# Collision policy constants (per-million frequencies in each language).
LOW_PM = 5.0        # below this a word is "rare" in its own language
RATIO = 20.0        # the other reading must be this many times more frequent
ZERO_PM = 0.1       # stand-in frequency for a word no corpus attests

RU_ALPHA = re.compile(r"[а-яё]+")
EN_ALPHA = re.compile(r"[a-z']+")
RU_KEY = re.compile(r"[ а-яё]{3}")
EN_KEY = re.compile(r"[ a-z]{3}")
RU_ONE_LETTER = set("авикосуя")

# The key correspondence of the two layouts, unshifted keys, US QWERTY vs
# ЙЦУКЕН. Only the letters matter for words, but the punctuation keys are kept
# so that a Russian word with х ъ ж э б ю ё converts exactly as typed.
EN_KEYS = "`qwertyuiop[]asdfghjkl;'zxcvbnm,./"
RU_KEYS = "ёйцукенгшщзхъфывапролджэячсмитьбю."
EN_TO_RU = dict(zip(EN_KEYS, RU_KEYS))
RU_TO_EN = dict(zip(RU_KEYS, EN_KEYS))


def to_ru(word):
    return "".join(EN_TO_RU.get(c, c) for c in word)


def to_en(word):
    return "".join(RU_TO_EN.get(c, c) for c in word)


def punct_stem(ru):
    """The English word a Russian word ending in б, ю or ж could be taken
    for when typed on the English layout: its Latin form without the trailing
    , . ; («всю» is «dc.»). The swap decision keeps a known word followed by
    punctuation, so such a stem collides with the Russian word like a twin."""
    e = to_en(ru)
    stem = e.rstrip(".,;")
    return stem if stem != e and len(stem) >= 2 else None


# ---------------------------------------------------------------------------
# Word lists compiled into the program and merged into the dictionaries at
# load time. They are mirrored here because collisions must be judged against
# the dictionaries as the program sees them: a pair whose one side the program
# adds by itself cannot be resolved by leaving that side out of the data file.
BUILTIN_RU = set("""
абьюз абьюзер абьюзить агрить агриться афк байтинг байтить бан банить бомбит
буллинг бумер вайб вайбовый вайп вебка войс газлайтинг гостинг гринфлаг донат
донатить дроп дропнуть душнить жиза забанить запара зумер изи имба имбовый
катка кек краш крашнуться кринж кринжовать кринжовый крипово крипота лагать
ливать ливнуть лол лут мейн мемас мемчик мерч нерф нерфить норм нормис нуб
орнул ору пов пруф пуш рандом рандомный раш рашить редфлаг рофл рофлить скилл
скиллы скуф спамить тащер тильт тильтовать токсик топчик треш трэш фарм
фармить флекс флексить флуд флудить хайп хайпить хайповый харош чилл чиллить
чит читер шмот
баг бага баги багу баге багом багов багам багами багах багфикс дебаг дебажить
отладка фича фичи фиче фичу фичей фичами фичах коммит коммита коммиты
коммитов коммитить закоммитить мерж мержить смержить мердж мерджить пул пулл
пуш пушить запушить реквест пуллреквест деплой деплоя деплои деплоить
задеплоить релиз релиза релизы релизить линтер линтера линтеры бэкенд бекенд
фронтенд фронтэнд фулстек рефакторинг рефакторить отрефакторить хотфикс
хотфиксы бэклог беклог спринт спринта дедлайн дедлайны тимлид тимлида тимлиды
мидл синьор джун прод прода проде продакшн стейдж стейджинг девелоп девопс
докер докера кеш кэш кеша кэша кешировать прокси прокси-сервер эндпоинт апи
хендлер хендлеры мидлвар фикстура байндинг хардкод хардкодить репа репу репе
репозиторий ветка бранч стек стека краш краши краша фикс фикса фиксы фиксить
пофиксить апдейт апдейта апдейты роллбек откат офлайн офлайне офлайна
офлайновый онлайне онлайна геттер геттера геттеры геттеров сеттер сеттера
сеттеры сеттеров поллинг поллинга шопинг спамер имейл хештег хештеги скролл
скроллинг
тк тд тп тн тч др пр см ср гл гг шт кв эт оф пп зы напр прим примеч сокр рис
табл стр разд итд итп чтд гос тыс млн млрд руб коп экз изд вып пер просп наб
корп каб ауд тел факс имхо спс пжл плз инфа
ого агага ага угу угум эге эх эхх ах ахах ох ой ай эй уф фу фух ха хах хаха хе
хех хи хих опа упс ауч ау эге-гей оу ну го че чё ща щас ок тоже тож норм лан
оке окей ясн оки угусь неа нее неее даа дада нуу воу вау офк омг емое ёмое
блин капец
сообщаем
фигма фигмы фигме фигму фигмой фигмах фигмами джира джиры джире джиру джирой
слак слака слаке слаком слаку зум зума зуме зумом зуму ноушн ноушна ноушне
ноушном нотион нотиона нотионе линкедин линкедина линкедине телеграм
телеграма телеграме телеграмом тильда тильды тильде тильду миро обсидиан
обсидиана обсидиане суно суны суне
""".split())

BUILTIN_EN = set("""
afk based boomer bruh copium cringey cringy dawg deadass doomer doomscroll
doomscrolling fomo gg ggwp ghosted ghosting glhf glowup highkey hodl hopium idk
ily irl kek lmao lmfao lowkey ngl noob npc npcs pog poggers pov pwned redflag
rizz sheesh smh smol stonks sus tldr uwu vibing wojak yeet yolo zoomer
""".split())

# Latin strings the swap decision never trusts as English: each is a common
# Russian word typed on the English layout. They must not be dictionary words.
AMBIGUOUS_LATIN = set("""
vvvv ghb ds ns yt pf bp nj kb yb nt nf ult lt lf yj yf gj jn jy ye tot
""".split())

# SUBTLEX splits contractions at the apostrophe, so these pieces carry the
# counts of «you're», «don't» and the like; only Brown (which keeps
# contractions whole) says how often they are words of their own.
CONTRACTION_PIECES = set("""
s t m d re ll ve don didn doesn isn wasn aren weren haven hasn hadn won wouldn
couldn shouldn ain needn mustn
""".split())


# 's forms that are contractions («it's» = it is), not possessives; SCOWL
# files them with the possessives, so they are named here.
S_CONTRACTIONS = set("""
he's she's it's that's what's there's here's who's let's where's how's when's
why's everyone's everybody's someone's somebody's nobody's something's
nothing's everything's
""".split())


def fail(msg):
    print("BUILD FAILED: " + msg, file=sys.stderr)
    sys.exit(1)


def check(cond, msg):
    if not cond:
        fail(msg)


# ---------------------------------------------------------------------------
# Russian sources

def expand_hunspell(dic_path, aff_path):
    """Expands every .dic entry with its suffix rules; returns a list of
    (forms, is_proper) per entry, forms as written in the dictionary.

    Done here rather than with unmunch, which silently truncates large verb
    paradigms (it misses ~180k valid forms of ru_RU); every form produced
    here is accepted by hunspell itself. ru_RU uses suffix rules only, with
    one-character flags and no continuation classes.
    """
    rules = collections.defaultdict(list)
    with open(aff_path, encoding="utf-8") as f:
        for line in f:
            p = line.split()
            if p[:1] == ["PFX"]:
                fail("ru_RU.aff has prefix rules; the expander handles suffixes only")
            if len(p) >= 5 and p[0] == "SFX":
                strip = "" if p[2] == "0" else p[2]
                add = "" if p[3] == "0" else p[3]
                check("/" not in add, "continuation classes are not supported")
                rules[p[1]].append((strip, add, re.compile("(?:" + p[4] + ")$")))
    families = []
    with open(dic_path, encoding="utf-8") as f:
        next(f)  # entry count
        for line in f:
            line = line.strip()
            if not line:
                continue
            root, _, flags = line.partition("/")
            forms = [root]
            for flag in flags:
                for strip, add, cond in rules[flag]:
                    if root.endswith(strip) and cond.search(root):
                        forms.append(root[: len(root) - len(strip)] + add)
            families.append((forms, root[:1].isupper()))
    return families


def read_onboard_counts(path):
    """Unigram counts of the Russian prediction model (encyclopaedic text),
    case kept: «ша» and «Ша» are different evidence."""
    counts = collections.Counter()
    with open(path, encoding="utf-8") as f:
        section = None
        for line in f:
            line = line.strip()
            if line.startswith("\\"):
                section = line
                continue
            if section == "\\1-grams:":
                p = line.split()
                if len(p) == 2 and p[0].isdigit() and not p[1].startswith("<"):
                    counts[p[1]] += int(p[0])
    return counts


# ---------------------------------------------------------------------------
# English sources

def read_scowl(scowl_dir, max_level,
               categories=("words", "contractions", "upper", "proper-names", "abbreviations")):
    """Lower-cased SCOWL entries (English + American spelling) of the given
    categories up to max_level, with the smallest level each appears at."""
    level = {}
    pat = re.compile(r"(english|american)-(words|contractions|upper|proper-names|abbreviations)\.(\d+)$")
    for name in sorted(os.listdir(scowl_dir)):
        m = pat.match(name)
        if not m or int(m.group(3)) > max_level or m.group(2) not in categories:
            continue
        lv = int(m.group(3))
        with open(os.path.join(scowl_dir, name), encoding="utf-8", errors="replace") as f:
            for w in f:
                w = w.strip().lower()
                if EN_ALPHA.fullmatch(w) and (w not in level or lv < level[w]):
                    level[w] = lv
    return level


def read_subtlex(path):
    """Subtitle word counts, and the words the corpus mostly writes with a
    capital (names: Bob, Tim, Eve; abbreviations: TV)."""
    counts = collections.Counter()
    capitalised = set()
    with open(path, encoding="utf-8") as f:
        for e in json.load(f):
            w = e["word"].lower()
            if EN_ALPHA.fullmatch(w):
                counts[w] += int(e["count"])
                if e["word"][:1].isupper():
                    capitalised.add(w)
    return counts, capitalised


def read_brown(brown_dir):
    counts = collections.Counter()
    for name in sorted(os.listdir(brown_dir)):
        if not re.fullmatch(r"c[a-r]\d\d", name):
            continue
        with open(os.path.join(brown_dir, name), encoding="utf-8", errors="replace") as f:
            for tok in f.read().split():
                w = tok.rsplit("/", 1)[0].lower()
                if EN_ALPHA.fullmatch(w):
                    counts[w] += 1
    return counts


def read_header_identifiers(list_path):
    """Identifier pieces of the header files named in list_path (one path a
    line), with the number of files each occurs in. Comments are prose, not
    identifiers, and are left out."""
    with open(list_path, encoding="utf-8") as f:
        paths = sorted({p.strip() for p in f if p.strip().endswith(".h")})
    ident = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
    piece = re.compile(r"[A-Z]?[a-z]+|[A-Z]+(?![a-z])")
    files = collections.Counter()
    for path in paths:
        if not os.path.isfile(path):
            continue
        with open(path, encoding="latin-1") as f:
            text = f.read()
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
        text = re.sub(r"//[^\n]*", " ", text)
        seen = set()
        for token in set(ident.findall(text)):
            for part in re.split(r"[_0-9]+", token):
                for q in piece.findall(part):
                    q = q.lower()
                    # a run of one letter («ffff») is a hex constant, not a word
                    if IDENT_MIN_LEN <= len(q) <= IDENT_MAX_LEN and len(set(q)) > 1:
                        seen.add(q)
        files.update(seen)
    return files, len(paths)


def read_word_file(path, alpha):
    """A hand-kept list: one word per line, '#' starts a comment."""
    words = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            w = line.split("#", 1)[0].strip()
            if w:
                check(alpha.fullmatch(w) is not None, f"{path}:{n}: '{w}' is outside the alphabet")
                words.append(w)
    return words


# ---------------------------------------------------------------------------
# Trigram tables and scoring (the same arithmetic as the program's scorer)

def trigram_counts(words, key_alpha):
    """Windows of "  word " counted once per word. A window holding a
    character outside the table's alphabet (the apostrophe of «don't») is
    not counted: the scorer gives such windows the unseen penalty anyway."""
    c = collections.Counter()
    for w in words:
        s = "  " + w + " "
        for i in range(len(s) - 2):
            k = s[i:i + 3]
            if key_alpha.fullmatch(k):
                c[k] += 1
    return c


def trigram_table(words, key_alpha):
    c = trigram_counts(words, key_alpha)
    n = sum(c.values())
    return {k: round(math.log(v / n), DIGITS) for k, v in c.items()}, n


def plausibility(table, word):
    if not word:
        return float("-inf")
    s = " " + word.lower() + " "
    windows = len(s) - 2
    return sum(table.get(s[i:i + 3], -20.0) for i in range(windows)) / windows


# ---------------------------------------------------------------------------
# Output

def write_gz_json(path, text):
    buf = io.BytesIO()
    with gzip.GzipFile(fileobj=buf, mode="wb", compresslevel=9, mtime=0, filename="") as gz:
        gz.write(text.encode("utf-8"))
    with open(path, "wb") as f:
        f.write(buf.getvalue())
    return len(buf.getvalue())


def words_json(words):
    return json.dumps(sorted(words), ensure_ascii=False, separators=(",", ":"))


def table_json(table):
    parts = []
    for k in sorted(table):
        parts.append(json.dumps(k, ensure_ascii=False) + ":" + format(table[k], f".{DIGITS}f").rstrip("0").rstrip("."))
    return "{" + ",".join(parts) + "}"


# ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--hunspell-dic", required=True)
    ap.add_argument("--hunspell-aff", required=True)
    ap.add_argument("--tess-words", required=True)
    ap.add_argument("--onboard-lm", required=True)
    ap.add_argument("--scowl-dir", required=True)
    ap.add_argument("--subtlex", required=True)
    ap.add_argument("--brown-dir", required=True)
    ap.add_argument("--c-headers", required=True, help="file listing the C header files to take identifiers from")
    ap.add_argument("--versions", required=True, help="file of 'name version' lines")
    ap.add_argument("--out-dir", required=True)
    a = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))

    # ---- Russian evidence -------------------------------------------------
    families = expand_hunspell(a.hunspell_dic, a.hunspell_aff)
    common_forms = set()     # forms of lower-case entries: ordinary words
    proper_forms = set()     # lower-cased forms of names and abbreviations
    for forms, is_proper in families:
        for f in forms:
            lf = f.lower()
            if not RU_ALPHA.fullmatch(lf):
                continue
            if f == lf:
                common_forms.add(lf)
            else:
                proper_forms.add(lf)
    proper_forms -= common_forms

    with open(a.tess_words, encoding="utf-8") as f:
        tess = [w.strip() for w in f if w.strip()]
    # An ordinary word counts as attested in any letter case (sentence starts);
    # a name only in its own capitalisation, because the lower-case web tokens
    # that match names are mostly English typed on the Russian layout
    # («уфе» = "eat").
    tess_any = {w.lower() for w in tess}
    tess_exact = set(tess)
    attested = {w for w in common_forms if w in tess_any}
    attested |= {w for w in proper_forms
                 if w.capitalize() in tess_exact or w.upper() in tess_exact}
    # ё is usually printed as е, so an attested е-spelling vouches for its
    # ё-twin; both spellings are kept since users type either.
    for w in common_forms | proper_forms:
        if "ё" in w and w.replace("ё", "е") in attested:
            attested.add(w)

    onboard = read_onboard_counts(a.onboard_lm)
    onboard_total = sum(onboard.values())

    def ru_pm(w):
        key = w.replace("ё", "е")
        if w in proper_forms:
            c = onboard[key.capitalize()] + onboard[key.upper()]
        else:
            c = onboard[key] + onboard[key.capitalize()]
        if c == 0 and w in attested:
            # the model is pruned at 250 occurrences: attested but unlisted
            # words sit below ~2.3 per million
            return 1.0
        return c / onboard_total * 1e6

    # Fill candidates: unattested forms ranked by how much of their family
    # the web list attests (share first, then the number of attested forms).
    fam_score = {}
    for forms, _ in families:
        lf = {f.lower() for f in forms if RU_ALPHA.fullmatch(f.lower())}
        n = sum(1 for f in lf if f in attested)
        if n == 0:
            continue
        score = (n / len(lf), n)
        for f in lf:
            if f not in attested and (f not in fam_score or score > fam_score[f]):
                fam_score[f] = score
    ru_fill = sorted(fam_score, key=lambda f: (-fam_score[f][0], -fam_score[f][1], len(f), f))

    # ---- English evidence -------------------------------------------------
    scowl = read_scowl(a.scowl_dir, 80)
    subtlex, en_names = read_subtlex(a.subtlex)
    brown = read_brown(a.brown_dir)
    sub_total, brown_total = sum(subtlex.values()), sum(brown.values())

    def en_pm(w):
        b = brown[w] / brown_total * 1e6
        if w in CONTRACTION_PIECES:
            return b
        return (subtlex[w] / sub_total * 1e6 + b) / 2

    pool = [w for w in set(subtlex) | set(brown)
            if w in scowl and "'" not in w and len(w) > 1]
    pool.sort(key=lambda w: (-en_pm(w), w))

    en_forced = set("abcdefghijklmnopqrstuvwxyz")
    # Subtitle counts split «don't» at the apostrophe, so contractions cannot
    # be ranked; the common ones (SCOWL contractions up to level 50, and the
    # 's contractions of pronouns and adverbs) are taken as a whole.
    contractions = read_scowl(a.scowl_dir, 50, ("contractions",))
    en_forced |= {w for w in contractions if not w.endswith("'s")}
    en_forced |= S_CONTRACTIONS & set(read_scowl(a.scowl_dir, 50))

    # Technical vocabulary no frequency corpus attests: SCOWL's abbreviations
    # and the identifier pieces of the C headers. Collisions are judged below.
    header_files, n_headers = read_header_identifiers(a.c_headers)
    en_tech = {w for w, n in header_files.items() if n >= IDENT_MIN_FILES}
    en_tech |= {w for w in read_scowl(a.scowl_dir, EN_ABBREVIATION_LEVEL, ("abbreviations",))
                if "'" not in w and len(w) > 1}
    en_tech -= AMBIGUOUS_LATIN
    en_tech_wide = {w for w in en_tech if header_files[w] >= IDENT_WIDE_FILES}
    en_tech_wide |= {w for w in read_scowl(a.scowl_dir, ABBREVIATION_WIDE_LEVEL, ("abbreviations",))
                     if w in en_tech}

    # ---- selection with collision resolution --------------------------------
    en_sel = set(en_forced) | en_tech
    en_iter = iter(pool)
    for w in en_iter:
        if len(en_sel) >= EN_TARGET:
            break
        en_sel.add(w)
    ru_core = set(attested)

    decisions = []   # rows for collisions.tsv

    def pair_row(en, ru, decision, reason):
        decisions.append((en, ru, en_pm(en), ru_pm(ru),
                          "built-in" if en in BUILTIN_EN else "data",
                          "built-in" if ru in BUILTIN_RU else "data",
                          decision, reason))

    def decide(en, ru):
        """Which side of a colliding pair stays. Dropping a word means the
        program converts it whenever it is typed on purpose, while keeping
        both only means the other reading typed on the wrong layout is not
        corrected; so a word is dropped only when it is rare in its own
        language and the other reading is far more common."""
        fe, fr = en_pm(en), ru_pm(ru)
        if len(en) == 1:
            return "keep both", "one-letter words are fixed in both alphabets"
        if en in AMBIGUOUS_LATIN and en not in BUILTIN_EN:
            return "drop en", "Russian word typed on the English layout"
        en_fixed, ru_fixed = en in BUILTIN_EN, ru in BUILTIN_RU
        # A name's subtitle count says how often the name is said, not how
        # often it is typed in lower case, so it never pushes a Russian word
        # out («ищи» stays although "Bob" is frequent).
        en_name = en in en_names
        if ru in proper_forms and not ru_fixed and fe >= LOW_PM and not en_name:
            return "drop ru", "lower-cased Russian name gives way to a common English word"
        # General corpora do not attest technical words; a widespread one
        # (buf, nth, ie) is not pushed out by a rare Russian twin.
        if en in en_tech_wide and fe < LOW_PM and fr < LOW_PM and not ru_fixed:
            return "keep both", "widespread technical word; Russian reading rare"
        if fr < LOW_PM and fe >= RATIO * max(fr, ZERO_PM) and not ru_fixed and not en_name:
            return "drop ru", f"rare in Russian, English reading {fe / max(fr, ZERO_PM):.0f}x as frequent"
        if fe < LOW_PM and fr >= RATIO * max(fe, ZERO_PM) and not en_fixed:
            return "drop en", f"rare in English, Russian reading {fr / max(fe, ZERO_PM):.0f}x as frequent"
        if en_fixed or ru_fixed:
            return "keep both", "one side is a built-in word"
        if en_name and fr >= LOW_PM / RATIO:
            return "keep both", "English side is mostly a name; Russian word attested"
        if fe >= LOW_PM and fr >= LOW_PM:
            return "keep both", "both readings are established words"
        return "keep both", "no clear frequency difference"

    def resolve(en_set, ru_set):
        pairs = []
        for en in sorted(en_set | BUILTIN_EN):
            ru = to_ru(en)
            if ru in ru_set or ru in BUILTIN_RU:
                pairs.append((en, ru))
        for ru in sorted(ru_set | BUILTIN_RU):
            stem = punct_stem(ru)
            if stem and (stem in en_set or stem in BUILTIN_EN):
                pairs.append((stem, ru))
        for en, ru in pairs:
            d, why = decide(en, ru)
            pair_row(en, ru, d, why)
            if d == "drop en":
                en_set.discard(en)
            elif d == "drop ru":
                ru_set.discard(ru)

    resolve(en_sel, ru_core)

    def short_ru_unwanted(w):
        """Short Russian forms whose Latin twin is a common token of English
        text while the form itself is rare. Leaving them out costs nothing when
        they are typed on the Russian layout (a 2-3 letter Cyrillic token is
        converted only when its twin is an English word), only the correction
        of the rare form typed on the English layout."""
        if w in BUILTIN_RU or len(w) < 2:
            return None
        # Judged on the lower-case count: in capitals («КБ») the word stays anyway.
        if len(w) == 2 and w[-1] in "бю" and onboard[w.replace("ё", "е")] / onboard_total * 1e6 < LOW_PM:
            return "rare in lower case; on the English layout a letter and a comma or full stop (initials, -v,)"
        if len(w) <= 3 and w in proper_forms and ru_pm(w) < LOW_PM:
            return "rare short name or abbreviation; in capitals it stays anyway"
        return None

    for w in sorted(ru_core):
        why = short_ru_unwanted(w)
        if why:
            ru_core.discard(w)
            pair_row(to_en(w), w, "drop ru", why)

    # Everyday words spelling dictionaries lack; added only where they collide
    # with nothing, since they carry no frequency evidence of their own.
    extra_ru = read_word_file(os.path.join(here, "extra_words_ru.txt"), RU_ALPHA)
    extra_en = read_word_file(os.path.join(here, "extra_words_en.txt"), EN_ALPHA)
    skipped_extra = []
    for w in extra_ru:
        stem = punct_stem(w)
        if (to_en(w) in en_sel or to_en(w) in BUILTIN_EN or short_ru_unwanted(w)
                or (stem and (stem in en_sel or stem in BUILTIN_EN))):
            skipped_extra.append((w, to_en(w)))
        else:
            ru_core.add(w)
    ru_stems = {punct_stem(r) for r in ru_core | BUILTIN_RU} - {None}
    for w in extra_en:
        if to_ru(w) in ru_core or to_ru(w) in BUILTIN_RU or w in ru_stems:
            skipped_extra.append((w, to_ru(w)))
        else:
            en_sel.add(w)

    # Top up both lists to their sizes; a marginal candidate that collides
    # is not worth a pair, so it is passed over (and recorded).
    stems_ru = {punct_stem(r) for r in ru_core | BUILTIN_RU} - {None}

    def collides_en(w):
        r = to_ru(w)
        return r in ru_core or r in BUILTIN_RU or w in stems_ru

    for w in en_iter:
        if len(en_sel) >= EN_TARGET:
            break
        if w in en_sel:
            continue
        if collides_en(w):
            twin = to_ru(w)
            if twin not in ru_core and twin not in BUILTIN_RU:
                twin = sorted(r for r in ru_core | BUILTIN_RU if punct_stem(r) == w)[0]
            pair_row(w, twin, "not added", "marginal English candidate")
            continue
        en_sel.add(w)
    en_all = en_sel | BUILTIN_EN
    ru_sel = set(ru_core)
    for w in ru_fill:
        if len(ru_sel) >= RU_TARGET:
            break
        if w in ru_sel:
            continue
        e = to_en(w)
        stem = punct_stem(w)
        if e in en_all or (stem and stem in en_all):
            pair_row(e if e in en_all else stem, w, "not added", "unattested Russian fill form")
            continue
        if short_ru_unwanted(w):
            pair_row(e, w, "not added", "unattested short Russian fill form")
            continue
        ru_sel.add(w)

    # ---- quality rules ----------------------------------------------------
    for w in ru_sel:
        check(RU_ALPHA.fullmatch(w) is not None, f"Russian entry outside а–я, ё: {w!r}")
    for w in en_sel:
        check(EN_ALPHA.fullmatch(w) is not None, f"English entry outside a–z and ': {w!r}")
    check({w for w in ru_sel if len(w) == 1} == RU_ONE_LETTER,
          "Russian one-letter words must be exactly а в и к о с у я")
    check(set("abcdefghijklmnopqrstuvwxyz") <= en_sel, "all 26 single letters must be English words")
    check(not (AMBIGUOUS_LATIN & en_sel), "wrong-layout Latin strings in the English list: "
          + ", ".join(sorted(AMBIGUOUS_LATIN & en_sel)))
    # Every remaining collision must be one that was decided as "keep both".
    kept = {(r[0], r[1]) for r in decisions if r[6] == "keep both"}
    live = set()
    for en in en_sel | BUILTIN_EN:
        ru = to_ru(en)
        if ru in ru_sel or ru in BUILTIN_RU:
            live.add((en, ru))
    for ru in ru_sel | BUILTIN_RU:
        stem = punct_stem(ru)
        if stem and (stem in en_sel or stem in BUILTIN_EN):
            live.add((stem, ru))
    check(live <= kept, "unresolved collisions: " + ", ".join(f"{e}/{r}" for e, r in sorted(live - kept)[:20]))
    # Well-known wrong-layout forms must stay out (the headline cases).
    for w in ("ghbdtn", "ghbdtn", "lf", "gj", "yf", "ds", "jy", "tot"):
        check(w not in en_sel, f"wrong-layout form {w!r} in the English list")
    for w in ("руддщ", "нщг", "ошььн", "йцукен", "фсе", "уфе", "ше", "еру", "ша"):
        check(w not in ru_sel, f"wrong-layout form {w!r} in the Russian list")
    for w in ("привет", "еще", "ещё", "руку", "москва", "ок", "щас", "чё"):
        check(w in ru_sel or w in BUILTIN_RU, f"everyday Russian word {w!r} is missing")
    for w in ("hello", "you", "the", "and", "here", "her", "if", "but", "don't", "i'm", "it's"):
        check(w in en_sel, f"everyday English word {w!r} is missing")
    check(abs(len(ru_sel) - RU_TARGET) <= 2000, f"Russian list has {len(ru_sel)} words")
    check(abs(len(en_sel) - EN_TARGET) <= 1000, f"English list has {len(en_sel)} words")

    tri_ru, n_ru = trigram_table(ru_sel, RU_KEY)
    # The technical words stay out of the ranking: the table keeps the shape
    # the thresholds were set on, and identifier pieces are not word forms.
    pool_set = set(pool)
    en_tri_words = sorted((w for w in en_sel - (en_tech - pool_set) if EN_ALPHA.fullmatch(w) and "'" not in w),
                          key=lambda w: (-en_pm(w), w))[:EN_TRIGRAM_TOP]
    en_tri_words = set(en_tri_words)
    for category, level in EN_TRIGRAM_EXTRA:
        en_tri_words |= {w for w in read_scowl(a.scowl_dir, level, (category,))
                         if "'" not in w and w not in AMBIGUOUS_LATIN}
    tri_en, n_en = trigram_table(en_tri_words, EN_KEY)
    for k in tri_ru:
        check(RU_KEY.fullmatch(k) is not None, f"bad Russian key {k!r}")
    for k in tri_en:
        check(EN_KEY.fullmatch(k) is not None, f"bad English key {k!r}")
    for name, t, n in (("ru", tri_ru, n_ru), ("en", tri_en, n_en)):
        s = sum(math.exp(v) for v in t.values())
        check(abs(s - 1.0) < 1e-3, f"{name} trigram probabilities sum to {s}")
        check(abs(min(t.values()) - math.log(1 / n)) < 1e-5, f"{name} minimum is not ln(1/N)")
    check(abs(n_en - EN_REFERENCE_N) < 0.05 * EN_REFERENCE_N and len(tri_en) > 7_000,
          f"English table off the reference scale: N {n_en}, {len(tri_en)} keys")

    # The three-letter rule converts a Cyrillic token to an English word only
    # when that word scores above -10 on the English table; the most common
    # three-letter words must clear it or «нщг» would stay unconverted.
    must_pass = ["you", "the", "and", "for", "are", "not", "was", "can", "but", "all", "get", "how"]
    for w in must_pass:
        check(plausibility(tri_en, w) > -10.0,
              f"{w!r} scores {plausibility(tri_en, w):.2f} on the English table, not above -10")

    # Short English words that may convert: frequent, and typed on the Russian layout neither a Russian
    # word nor anything like one. The program adds its own two-letter list on top.
    ru_known = ru_sel | BUILTIN_RU
    short_en = {w for w in en_sel
                if 2 <= len(w) <= 3 and EN_ALPHA.fullmatch(w) and "'" not in w
                and w not in AMBIGUOUS_LATIN and en_pm(w) >= SHORT_EN_MIN_PM
                and to_ru(w) not in ru_known
                and plausibility(tri_ru, to_ru(w)) <= SHORT_EN_MAX_RU_PLAUSIBILITY}
    for w in ("you", "to", "is", "on", "for", "two", "guy"):
        check(w in short_en, f"short English word {w!r} is missing from the convertible ones")
    for w in ("in", "of", "her", "the", "ns"):
        check(w not in short_en, f"{w!r} must not be a convertible short English word")

    # ---- outputs ------------------------------------------------------------
    out = a.out_dir
    sizes = {
        "trigrams_ru.json.gz": write_gz_json(os.path.join(out, "trigrams_ru.json.gz"), table_json(tri_ru)),
        "trigrams_en.json.gz": write_gz_json(os.path.join(out, "trigrams_en.json.gz"), table_json(tri_en)),
        "words_ru.json.gz": write_gz_json(os.path.join(out, "words_ru.json.gz"), words_json(ru_sel)),
        "words_en.json.gz": write_gz_json(os.path.join(out, "words_en.json.gz"), words_json(en_sel)),
        "short_en.json.gz": write_gz_json(os.path.join(out, "short_en.json.gz"), words_json(short_en)),
    }

    # Read the files back the way the program will: gzip, UTF-8 JSON, an
    # array of sorted unique strings or an object of numbers.
    for name, expect in (("words_ru.json.gz", ru_sel), ("words_en.json.gz", en_sel),
                         ("short_en.json.gz", short_en)):
        with gzip.open(os.path.join(out, name), "rt", encoding="utf-8") as f:
            arr = json.load(f)
        check(isinstance(arr, list) and all(isinstance(x, str) for x in arr), f"{name}: not an array of strings")
        check(arr == sorted(set(arr)) and set(arr) == expect, f"{name}: not the sorted unique word list")
    for name, expect in (("trigrams_ru.json.gz", tri_ru), ("trigrams_en.json.gz", tri_en)):
        with gzip.open(os.path.join(out, name), "rt", encoding="utf-8") as f:
            obj = json.load(f)
        check(isinstance(obj, dict) and all(isinstance(v, float) and v < 0 for v in obj.values()),
              f"{name}: not an object of negative numbers")
        check(obj == expect, f"{name}: does not read back as written")

    decisions.sort(key=lambda r: (r[6] != "keep both", r[6], r[0], r[1]))
    with open(os.path.join(out, "collisions.tsv"), "w", encoding="utf-8", newline="\n") as f:
        f.write("# en\tru\ten_per_million\tru_per_million\ten_source\tru_source\tdecision\treason\n")
        for r in decisions:
            f.write(f"{r[0]}\t{r[1]}\t{r[2]:.2f}\t{r[3]:.2f}\t{r[4]}\t{r[5]}\t{r[6]}\t{r[7]}\n")

    with open(a.versions, encoding="utf-8") as f:
        versions = f.read().strip()
    with open(os.path.join(out, "SOURCES.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("# Package versions the committed data files were built from.\n")
        f.write("# Rebuilding with these versions gives byte-identical files.\n")
        f.write(versions + "\n")

    # ---- summary ------------------------------------------------------------
    def rng(t):
        return f"{min(t.values()):.2f} .. {max(t.values()):.2f}"

    def length_range(ws):
        return f"{min(map(len, ws))}-{max(map(len, ws))}"

    print("== Russian")
    print(f"  hunspell forms {len(common_forms)} (+{len(proper_forms)} names), web-attested {len(attested)}, "
          f"fill {len(ru_sel - ru_core)}")
    print(f"  words {len(ru_sel)}, lengths {length_range(ru_sel)}, one-letter {''.join(sorted(w for w in ru_sel if len(w) == 1))}")
    print(f"  trigrams: keys {len(tri_ru)}, N {n_ru}, values {rng(tri_ru)}")
    print("== English")
    print(f"  words {len(en_sel)}, lengths {length_range(en_sel)}, with apostrophe {sum(1 for w in en_sel if chr(39) in w)}")
    print(f"  trigrams over {len(en_tri_words)} words (average length "
          f"{sum(map(len, en_tri_words)) / len(en_tri_words):.2f}): keys {len(tri_en)}, N {n_en}, values {rng(tri_en)}")
    print(f"  short words a Cyrillic token may become: {len(short_en)} "
          f"({sum(1 for w in short_en if len(w) == 2)} of two letters)")
    counts = collections.Counter(r[6] for r in decisions)
    print("== Collisions (collisions.tsv): " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    print("   kept in both lists: " + " ".join(f"{r[0]}/{r[1]}" for r in decisions if r[6] == "keep both"))
    print("   dropped English: " + " ".join(r[0] for r in decisions if r[6] == "drop en"))
    print("   dropped Russian: " + " ".join(r[1] for r in decisions if r[6] == "drop ru"))
    if skipped_extra:
        print("== Extra words skipped for a collision: " + " ".join(f"{w}({c})" for w, c in skipped_extra))
    print("== Plausibility (mean trigram log-frequency, -20 per unseen window)")
    print(f"  {'word':<10} {'as en':>7} {'as ru':>7}   {'typed wrong':<11} {'as en':>7} {'as ru':>7}")
    for w in ["you", "the", "and", "for", "are", "but", "not", "was", "can", "her", "how", "hello", "would"]:
        wrong = to_ru(w)
        print(f"  {w:<10} {plausibility(tri_en, w):7.2f} {plausibility(tri_ru, w):7.2f}   "
              f"{wrong:<11} {plausibility(tri_en, wrong):7.2f} {plausibility(tri_ru, wrong):7.2f}")
    for w in ["как", "что", "это", "все", "так", "еще", "уже", "для", "его", "привет", "спасибо", "сегодня"]:
        wrong = to_en(w)
        print(f"  {w:<10} {plausibility(tri_en, w):7.2f} {plausibility(tri_ru, w):7.2f}   "
              f"{wrong:<11} {plausibility(tri_en, wrong):7.2f} {plausibility(tri_ru, wrong):7.2f}")
    three = [w for w in pool if len(w) == 3 and w in en_sel][:100]
    failing = [f"{w}({plausibility(tri_en, w):.2f})" for w in three if plausibility(tri_en, w) <= -10.0]
    print(f"  of the 100 most frequent 3-letter English words, {100 - len(failing)} score above -10 "
          f"(the three-letter rule); below: {' '.join(failing)}")
    print("== Files")
    for k in sorted(sizes):
        print(f"  {k}: {sizes[k]} bytes")


if __name__ == "__main__":
    main()
