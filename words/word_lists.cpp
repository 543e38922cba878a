/*
 * Holds the vocabularies as function-local static sets, each filled by toSet when its accessor is
 * first called. C++ runs such an initialiser once, and a thread that arrives during it waits, so
 * the accessors need no lock of their own. They hand out const references to the one shared set,
 * not copies. The sets do not refer to each other and may overlap, so a word found in one can be
 * in another too. buildWordLists calls the accessors in turn to move the building cost to a moment
 * the program chooses.
 */
#include "words/word_lists.h"

namespace zemvo {

// Copies each view into a string the set owns, so the views need not outlive the call. A word
// listed twice is dropped silently and leaves the set smaller than the list; the member counts in
// the test reveal that.
WordSet toSet(std::initializer_list<std::string_view> words) {
  WordSet set;
  // Makes room for all the words at once, so the loop does not rehash.
  set.reserve(words.size());
  // emplace builds the std::string in place; insert(w) would not compile, since a string_view does
  // not convert to a string implicitly.
  for (std::string_view w : words) set.emplace(w);
  return set;
}

// Members may hold digits, as "k8s" and "mp3" do. Spelling variants are separate members and can
// sit in different lists: "yaml" is here, "yml" in latinKeepAbbreviations.
const WordSet& techTerms() {
  static const WordSet set = toSet({
      "http", "https", "url", "uri",   "api",  "rest", "json", "xml", "yaml", "csv",    "html", "css", "sdk",
      "cli",  "gui",   "ide", "ssh",   "ftp",  "tcp",  "udp",  "ip",  "dns",  "vpn",    "ssl",  "tls", "smtp",
      "jwt",  "cors",  "sql", "nosql", "git",  "npm",  "yarn", "k8s", "aws",  "gcp",    "kpi",  "crm", "seo",
      "smm",  "mvp",   "cpu", "gpu",   "ram",  "ssd",  "hdd",  "usb", "pdf",  "mp3",    "mp4",  "png", "jpg",
      "jpeg", "svg",   "gif", "ddos",  "iot",  "llm",  "gpt",  "ml",  "ai",   "ui",     "ux",   "db",  "os",
      "io",   "qa",    "ci",  "cd",    "webp", "mvc",  "orm",  "cdn", "dom",  "python",
  });
  return set;
}

// The member is the Latin result, not the Cyrillic token: «щл» has to be converted to "ok" before
// the lookup. "ai", "ui" and "ux" are in techTerms as well, but its other two-letter terms, such
// as "db" and "qa", are not repeated here.
const WordSet& englishTwoLetterWords() {
  static const WordSet set = toSet({
      "am", "an", "as", "at", "be", "by", "do", "go", "he", "hi", "if", "in", "is", "it", "me",
      "my", "no", "of", "ok", "on", "or", "so", "to", "up", "us", "we", "id", "ai", "ui", "ux",
  });
  return set;
}

// Each member is one letter but two UTF-8 bytes, so its size() is 2. The letters are Cyrillic: a
// Latin "c" or "o" looks the same and is not found.
const WordSet& russianSingleLetterWords() {
  static const WordSet set = toSet({
      "а",
      "в",
      "и",
      "к",
      "о",
      "с",
      "у",
      "я",
  });
  return set;
}

// Members are the Latin letters on the keys of the Russian word: "yt" is «не», "ult" is «где»,
// "tot" is «еще». A new entry has to be spelled by key position, not by sound.
const WordSet& ambiguousLatinWords() {
  static const WordSet set = toSet({
      "vvvv", "ghb", "ds", "ns", "yt", "pf", "bp", "nj", "kb", "yb", "nt",
      "nf",   "ult", "lt", "lf", "yj", "yf", "gj", "jn", "jy", "ye", "tot",
  });
  return set;
}

// Contractions are stored with the straight apostrophe, so text with a curly one has to be
// normalised before the lookup. On the Russian layout that key types э: «вщтэе» is "don't".
const WordSet& englishChatWords() {
  static const WordSet set = toSet({
      "idk",      "tbh",       "ngl",     "lmao",   "smh",     "tldr",    "brb",     "wtf",     "ffs",
      "istg",     "nvm",       "ikr",     "irl",    "rly",     "pls",     "plz",     "thx",     "dm",
      "i'm",      "i'll",      "i've",    "i'd",    "you're",  "you'll",  "you've",  "we're",   "we'll",
      "we've",    "they're",   "they'll", "he's",   "she's",   "it's",    "that's",  "there's", "here's",
      "what's",   "who's",     "let's",   "don't",  "doesn't", "didn't",  "won't",   "can't",   "couldn't",
      "wouldn't", "shouldn't", "isn't",   "aren't", "wasn't",  "weren't", "haven't", "hasn't",  "hadn't",
      "ain't",    "y'all",     "gonna",   "wanna",
  });
  return set;
}

// Wider than latinTargetAbbreviations, which must stay a subset of it: a word that a conversion
// can produce is then also one that stays as typed. "env" and "mr" are only here.
const WordSet& latinKeepAbbreviations() {
  static const WordSet set = toSet({
      "mr",   "md",  "js",   "ts",  "txt", "env", "yml", "php",  "tsx", "jsx", "tmp", "mdx", "cmd",
      "zsh",  "src", "ini",  "bak", "dll", "tsv", "rss", "lgtm", "wip", "tbd", "faq", "fyi", "xls",
      "xlsx", "ppt", "pptx", "rtf", "apk", "dmg", "pkg", "ico",  "mov", "mkv", "wav", "ogg", "cto",
      "cfo",  "cmo", "cpo",  "okr", "roi", "nps", "cac", "cpc",  "cpm", "erp", "eod", "poc", "dau",
  });
  return set;
}

// Every word added here must be added to latinKeepAbbreviations too; the test checks that.
const WordSet& latinTargetAbbreviations() {
  static const WordSet set = toSet({
      "txt", "md",  "js",  "ts",  "yml", "php", "tsx", "jsx", "tmp", "lgtm",
      "wip", "faq", "src", "cmd", "zsh", "ini", "dll", "mdx", "tsv", "rss",
  });
  return set;
}

// The missing last stop is part of the format: "e.g" is found and "e.g." is not, so the caller
// cuts the final stop off first. For example, «зрюв» converts to "ph.d".
const WordSet& englishDottedAbbreviations() {
  static const WordSet set = toSet({"e.g", "i.e", "a.m", "p.m", "u.s", "u.k", "ph.d"});
  return set;
}

// Inflected forms need entries of their own, as «ндфл» and «ндфлу» show. «ок» is also in
// russianInterjections.
const WordSet& russianKeepAbbreviations() {
  static const WordSet set = toSet({
      "ок",  "оз",  "лс",  "сек", "мск",  "зп",    "дз",   "дс",    "ндфл",  "тс",
      "утп", "пфр", "офз", "ефс", "инфы", "ндфлу", "лску", "зпшка", "дзшка",
  });
  return set;
}

// The hyphen is part of the member, so "email" or "wifi" does not match. Plurals are listed one by
// one: "e-book" does not cover "e-books".
const WordSet& englishHyphenWords() {
  static const WordSet set = toSet({
      "e-ink", "e-mail",   "e-book",    "e-books", "e-commerce", "e-sport", "e-sports", "e-paper",
      "wi-fi", "hi-fi",    "sci-fi",    "lo-fi",   "t-shirt",    "x-ray",   "know-how", "co-op",
      "t-rex", "non-stop", "must-have", "all-in",  "all-in-one", "plug-in", "add-on",   "follow-up",
  });
  return set;
}

// Does not hold every hyphenated Russian member: «эге-гей» is in russianInterjections and
// «прокси-сервер» in russianTechSlang.
const WordSet& russianHyphenWords() {
  static const WordSet set = toSet({
      "где-то",
      "из-за",
  });
  return set;
}

// Only the listed forms match: «группа» and «группы» are members, «группе» is not. «рис» is also
// in russianAbbreviations.
const WordSet& russianLabelWords() {
  static const WordSet set = toSet({
      "витамин", "витамины", "группа", "группы", "тип",    "типа",    "класс",
      "вариант", "версия",   "модель", "серия",  "раздел", "пункт",   "номер",
      "уровень", "этап",     "раунд",  "часть",  "рис",    "таблица", "формат",
  });
  return set;
}

// Nothing here strips endings, so a plural counts only when it is listed: "grade" and "grades"
// both are, while "tier" stands alone.
const WordSet& englishLabelWords() {
  static const WordSet set = toSet({
      "vitamin",   "vitamins", "hepatitis", "gen",     "generation", "grade",     "grades",  "type",
      "types",     "series",   "model",     "models",  "plan",       "plans",     "option",  "options",
      "answer",    "answers",  "choice",    "choices", "question",   "questions", "section", "sections",
      "appendix",  "exhibit",  "schedule",  "annex",   "figure",     "figures",   "variant", "variants",
      "size",      "sizes",    "tier",      "phase",   "blood",      "omega",     "chapter", "clause",
      "paragraph", "exam",     "quiz",      "mark",    "round",      "rounds",    "part",    "parts",
      "item",      "items",    "version",   "class",   "category",   "level",     "stage",   "band",
      "division",  "league",   "point",     "note",    "notes",      "step",      "steps",   "unit",
      "units",
  });
  return set;
}

// Ten members are in ambiguousLatinWords as well, among them "kb", whose keys type «ли», and "pf",
// whose keys type «за». Both lists answer yes for these, so a change to either one does not settle
// how such a word is treated.
const WordSet& englishShortWords() {
  static const WordSet set = toSet({
      "in",  "on", "at", "to",  "of",  "is",  "it", "if",  "as", "an", "or",  "by",  "we",
      "he",  "me", "be", "my",  "up",  "us",  "do", "go",  "no", "so", "and", "the", "for",
      "you", "ok", "tv", "ps",  "vs",  "dj",  "gg", "id",  "ip", "pm", "am",  "hr",  "pr",
      "ai",  "uk", "eu", "cv",  "afk", "ceo", "ru", "jar", "ns", "pf", "bp",  "nj",  "kb",
      "yb",  "nt", "nf", "ult", "lt",  "ah",  "oh", "eh",  "hm", "ha", "lol", "omg", "wow",
  });
  return set;
}

// Members carry no full stops: «т.д.» is stored as «тд», and the run-together «итд» is a member of
// its own.
const WordSet& russianAbbreviations() {
  static const WordSet set = toSet({
      "тк",  "тд",   "тп",  "тн",  "тч",   "др",   "пр",     "см",   "ср",  "гл",   "гг",   "шт",   "кв",
      "эт",  "оф",   "пп",  "зы",  "напр", "прим", "примеч", "сокр", "рис", "табл", "стр",  "разд", "итд",
      "итп", "чтд",  "гос", "тыс", "млн",  "млрд", "руб",    "коп",  "экз", "изд",  "вып",  "пер",  "просп",
      "наб", "корп", "каб", "ауд", "тел",  "факс", "имхо",   "спс",  "пжл", "плз",  "инфа",
  });
  return set;
}

// Each case form is an entry, because a lookup does not derive «фигму» from «фигма». A new name
// needs the forms people write, not just the first one.
const WordSet& russianBrandWords() {
  static const WordSet set = toSet({
      "фигма",    "фигмы",     "фигме",     "фигму",      "фигмой",  "фигмах",   "фигмами",   "джира",
      "джиры",    "джире",     "джиру",     "джирой",     "слак",    "слака",    "слаке",     "слаком",
      "слаку",    "зум",       "зума",      "зуме",       "зумом",   "зуму",     "ноушн",     "ноушна",
      "ноушне",   "ноушном",   "нотион",    "нотиона",    "нотионе", "линкедин", "линкедина", "линкедине",
      "телеграм", "телеграма", "телеграме", "телеграмом", "тильда",  "тильды",   "тильде",    "тильду",
      "миро",     "обсидиан",  "обсидиана", "обсидиане",  "суно",    "суны",     "суне",
  });
  return set;
}

// Stretched spellings are found only at the listed lengths: «нее» and «неее» are members, a longer
// one is not. The letters е and ё are different characters, so «че» and «чё» both have to be
// listed.
const WordSet& russianInterjections() {
  static const WordSet set = toSet({
      "ого",  "агага", "ага",  "угу",  "угум",    "эге", "эх",   "эхх",  "ах",   "ахах",  "ох",   "ой",
      "ай",   "эй",    "уф",   "фу",   "фух",     "ха",  "хах",  "хаха", "хе",   "хех",   "хи",   "хих",
      "опа",  "упс",   "ауч",  "ау",   "эге-гей", "оу",  "ну",   "го",   "че",   "чё",    "ща",   "щас",
      "ок",   "тоже",  "тож",  "норм", "лан",     "оке", "окей", "ясн",  "оки",  "угусь", "неа",  "нее",
      "неее", "даа",   "дада", "нуу",  "воу",     "вау", "офк",  "омг",  "емое", "ёмое",  "блин", "капец",
  });
  return set;
}

// A set even for a single word, which gives the accessor the same type as the others and lets the
// loop in buildWordLists call it.
const WordSet& russianExtraWords() {
  static const WordSet set = toSet({
      "сообщаем",
  });
  return set;
}

// Competing spellings are separate members, such as «кеш» and «кэш» or «бэкенд» and «бекенд»; a
// new word with two spellings needs both.
const WordSet& russianTechSlang() {
  static const WordSet set = toSet({
      "баг",         "бага",       "баги",        "багу",        "баге",          "багом",
      "багов",       "багам",      "багами",      "багах",       "багфикс",       "дебаг",
      "дебажить",    "отладка",    "фича",        "фичи",        "фиче",          "фичу",
      "фичей",       "фичами",     "фичах",       "коммит",      "коммита",       "коммиты",
      "коммитов",    "коммитить",  "закоммитить", "мерж",        "мержить",       "смержить",
      "мердж",       "мерджить",   "пул",         "пулл",        "пуш",           "пушить",
      "запушить",    "реквест",    "пуллреквест", "деплой",      "деплоя",        "деплои",
      "деплоить",    "задеплоить", "релиз",       "релиза",      "релизы",        "релизить",
      "линтер",      "линтера",    "линтеры",     "бэкенд",      "бекенд",        "фронтенд",
      "фронтэнд",    "фулстек",    "рефакторинг", "рефакторить", "отрефакторить", "хотфикс",
      "хотфиксы",    "бэклог",     "беклог",      "спринт",      "спринта",       "дедлайн",
      "дедлайны",    "тимлид",     "тимлида",     "тимлиды",     "мидл",          "синьор",
      "джун",        "прод",       "прода",       "проде",       "продакшн",      "стейдж",
      "стейджинг",   "девелоп",    "девопс",      "докер",       "докера",        "кеш",
      "кэш",         "кеша",       "кэша",        "кешировать",  "прокси",        "прокси-сервер",
      "эндпоинт",    "апи",        "хендлер",     "хендлеры",    "мидлвар",       "фикстура",
      "байндинг",    "хардкод",    "хардкодить",  "репа",        "репу",          "репе",
      "репозиторий", "ветка",      "бранч",       "стек",        "стека",         "краш",
      "краши",       "краша",      "фикс",        "фикса",       "фиксы",         "фиксить",
      "пофиксить",   "апдейт",     "апдейта",     "апдейты",     "роллбек",       "откат",
      "офлайн",      "офлайне",    "офлайна",     "офлайновый",  "онлайне",       "онлайна",
      "геттер",      "геттера",    "геттеры",     "геттеров",    "сеттер",        "сеттера",
      "сеттеры",     "сеттеров",   "поллинг",     "поллинга",    "шопинг",        "спамер",
      "имейл",       "хештег",     "хештеги",     "скролл",      "скроллинг",
  });
  return set;
}

// «краш» and «пуш» are in russianTechSlang too, and «норм» in russianInterjections, so removing
// one of them here does not remove it from the other list. Verbs match only in the listed form:
// «флексить» is found, «флексит» is not.
const WordSet& russianNetSlang() {
  static const WordSet set = toSet({
      "абьюз",    "абьюзер", "абьюзить",   "агрить",   "агриться",   "афк",    "байтинг",    "байтить",
      "бан",      "банить",  "бомбит",     "буллинг",  "бумер",      "вайб",   "вайбовый",   "вайп",
      "вебка",    "войс",    "газлайтинг", "гостинг",  "гринфлаг",   "донат",  "донатить",   "дроп",
      "дропнуть", "душнить", "жиза",       "забанить", "запара",     "зумер",  "изи",        "имба",
      "имбовый",  "катка",   "кек",        "краш",     "крашнуться", "кринж",  "кринжовать", "кринжовый",
      "крипово",  "крипота", "лагать",     "ливать",   "ливнуть",    "лол",    "лут",        "мейн",
      "мемас",    "мемчик",  "мерч",       "нерф",     "нерфить",    "норм",   "нормис",     "нуб",
      "орнул",    "ору",     "пов",        "пруф",     "пуш",        "рандом", "рандомный",  "раш",
      "рашить",   "редфлаг", "рофл",       "рофлить",  "скилл",      "скиллы", "скуф",       "спамить",
      "тащер",    "тильт",   "тильтовать", "токсик",   "топчик",     "треш",   "трэш",       "фарм",
      "фармить",  "флекс",   "флексить",   "флуд",     "флудить",    "хайп",   "хайпить",    "хайповый",
      "харош",    "чилл",    "чиллить",    "чит",      "читер",      "шмот",
  });
  return set;
}

// Six members, "idk", "irl", "lmao", "ngl", "smh" and "tldr", are also in englishChatWords, and
// "afk" and "gg" in englishShortWords. The test expects the first six in both lists.
const WordSet& englishNetSlang() {
  static const WordSet set = toSet({
      "afk",      "based",  "boomer",     "bruh",          "copium", "cringey", "cringy", "dawg",
      "deadass",  "doomer", "doomscroll", "doomscrolling", "fomo",   "gg",      "ggwp",   "ghosted",
      "ghosting", "glhf",   "glowup",     "highkey",       "hodl",   "hopium",  "idk",    "ily",
      "irl",      "kek",    "lmao",       "lmfao",         "lowkey", "ngl",     "noob",   "npc",
      "npcs",     "pog",    "poggers",    "pov",           "pwned",  "redflag", "rizz",   "sheesh",
      "smh",      "smol",   "stonks",     "sus",           "tldr",   "uwu",     "vibing", "wojak",
      "yeet",     "yolo",   "zoomer",
  });
  return set;
}

// A list left out here still works, but whoever asks it first pays for building it. Calling this
// again costs only the checks that the sets exist.
void buildWordLists() {
  // The braces hold function pointers, and auto* needs them all to have one type, so every
  // accessor must take nothing and return const WordSet&. Their order does not matter, as no set
  // is built from another.
  for (auto* list : {&techTerms,
                     &englishTwoLetterWords,
                     &russianSingleLetterWords,
                     &ambiguousLatinWords,
                     &englishChatWords,
                     &latinKeepAbbreviations,
                     &latinTargetAbbreviations,
                     &englishDottedAbbreviations,
                     &russianKeepAbbreviations,
                     &englishHyphenWords,
                     &russianHyphenWords,
                     &russianLabelWords,
                     &englishLabelWords,
                     &englishShortWords,
                     &russianAbbreviations,
                     &russianBrandWords,
                     &russianInterjections,
                     &russianExtraWords,
                     &russianTechSlang,
                     &russianNetSlang,
                     &englishNetSlang}) {
    (void)list();
  }
}

}  // namespace zemvo
