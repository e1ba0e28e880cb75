/*
 * Finds links, phone numbers and street addresses in free text and reports each as a half-open
 * byte range, with a URL for links. Each kind has its own function, which scans the start of the
 * text by itself and can be called alone. Link search makes three passes, for explicit prefixes,
 * e-mail addresses and bare host names, and a later pass gives way to what an earlier one found.
 * The combined detector runs all three functions and settles overlaps by order: links, then
 * addresses, then phone numbers. Patterns and name tables are function-local statics, built on
 * first use and shared by later calls.
 */
#include "Platform/DataDetector.h"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <climits>
#include <set>

#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {

namespace dataDetection {

namespace {

// Longer texts are scanned only up to this many bytes; findings past it are not reported.
constexpr std::size_t kMaxScanBytes = 1 << 20;

// The limit follows from the length of the scanned part, not of the whole input. It applies to one
// findAll call, so links hands the same limit to each of its three searches.
std::int32_t timeLimit(std::string_view text) {
  return Regex::timeLimitFor(text.size(), 400);
}

const Regex& linkCandidate() {
  static const Regex pattern("(?i)\\b(?:[a-z][a-z0-9+.-]{1,15}://|www\\.|mailto:)[^\\s<>\"]+");
  return pattern;
}

// The lookbehind keeps a match from starting in the middle of a longer local part: with more than
// 64 characters before the "@" there is no match, instead of one on the last 64. Domain labels
// neither start nor end with a hyphen, and the last one is 2 to 24 letters. Unlike a bare host
// name, that ending is not looked up in topLevelDomains.
const Regex& emailCandidate() {
  static const Regex pattern(
      "(?<![A-Za-z0-9._%+-])[A-Za-z0-9._%+-]{1,64}@[A-Za-z0-9](?:[A-Za-z0-9-]{0,62}[A-Za-z0-9])?"
      "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,62}[A-Za-z0-9])?)*\\.[A-Za-z]{2,24}\\b");
  return pattern;
}

// The top-level domains a bare name may end in: the single-label names of the ICANN
// section of the public suffix list (Debian's publicsuffix package, 2023-02-09), ASCII
// only: every generic and country-code domain in use.
const std::set<std::string, std::less<>>& topLevelDomains() {
  // std::less<> lets the set be searched with a string_view, without building a string for it.
  // Names must be in lower case, because links looks them up lowered.
  static const std::set<std::string, std::less<>> names = [] {
    // The compiler joins these literals into one, so each piece has to end in a blank. Without it
    // the last name of one row and the first of the next would fuse, as "beauty" and "beer" into
    // "beautybeer", and neither would be found.
    constexpr std::string_view kList =
        "aaa aarp abarth abb abbott abbvie abc able abogado abudhabi ac academy accenture "
        "accountant accountants aco actor ad ads adult ae aeg aero aetna af afl africa ag "
        "agakhan agency ai aig airbus airforce airtel akdn al alfaromeo alibaba alipay allfinanz "
        "allstate ally alsace alstom am amazon americanexpress americanfamily amex amfam amica "
        "amsterdam analytics android anquan anz ao aol apartments app apple aq aquarelle ar arab "
        "aramco archi army arpa art arte as asda asia associates at athleta attorney au auction "
        "audi audible audio auspost author auto autos avianca aw aws ax axa az azure ba baby "
        "baidu banamex bananarepublic band bank bar barcelona barclaycard barclays barefoot "
        "bargains baseball basketball bauhaus bayern bb bbc bbt bbva bcg bcn be beats beauty "
        "beer bentley berlin best bestbuy bet bf bg bh bharti bi bible bid bike bing bingo bio "
        "biz bj black blackfriday blockbuster blog bloomberg blue bm bms bmw bn bnpparibas bo "
        "boats boehringer bofa bom bond boo book booking bosch bostik boston bot boutique box br "
        "bradesco bridgestone broadway broker brother brussels bs bt build builders business buy "
        "buzz bv bw by bz bzh ca cab cafe cal call calvinklein cam camera camp canon capetown "
        "capital capitalone car caravan cards care career careers cars casa case cash casino cat "
        "catering catholic cba cbn cbre cbs cc cd center ceo cern cf cfa cfd cg ch chanel "
        "channel charity chase chat cheap chintai christmas chrome church ci cipriani circle "
        "cisco citadel citi citic city cityeats cl claims cleaning click clinic clinique "
        "clothing cloud club clubmed cm cn co coach codes coffee college cologne com comcast "
        "commbank community company compare computer comsec condos construction consulting "
        "contact contractors cooking cookingchannel cool coop corsica country coupon coupons "
        "courses cpa cr credit creditcard creditunion cricket crown crs cruise cruises cu "
        "cuisinella cv cw cx cy cymru cyou cz dabur dad dance data date dating datsun day dclk "
        "dds de deal dealer deals degree delivery dell deloitte delta democrat dental dentist "
        "desi design dev dhl diamonds diet digital direct directory discount discover dish diy "
        "dj dk dm dnp do docs doctor dog domains dot download drive dtv dubai dunlop dupont "
        "durban dvag dvr dz earth eat ec eco edeka edu education ee eg email emerck energy "
        "engineer engineering enterprises epson equipment ericsson erni es esq estate et "
        "etisalat eu eurovision eus events exchange expert exposed express extraspace fage fail "
        "fairwinds faith family fan fans farm farmers fashion fast fedex feedback ferrari "
        "ferrero fi fiat fidelity fido film final finance financial fire firestone firmdale fish "
        "fishing fit fitness fj flickr flights flir florist flowers fly fm fo foo food "
        "foodnetwork football ford forex forsale forum foundation fox fr free fresenius frl "
        "frogans frontdoor frontier ftr fujitsu fun fund furniture futbol fyi ga gal gallery "
        "gallo gallup game games gap garden gay gb gbiz gd gdn ge gea gent genting george gf gg "
        "ggee gh gi gift gifts gives giving gl glass gle global globo gm gmail gmbh gmo gmx gn "
        "godaddy gold goldpoint golf goo goodyear goog google gop got gov gp gq gr grainger "
        "graphics gratis green gripe grocery group gs gt gu guardian gucci guge guide guitars "
        "guru gw gy hair hamburg hangout haus hbo hdfc hdfcbank health healthcare help helsinki "
        "here hermes hgtv hiphop hisamitsu hitachi hiv hk hkt hm hn hockey holdings holiday "
        "homedepot homegoods homes homesense honda horse hospital host hosting hot hoteles "
        "hotels hotmail house how hr hsbc ht hu hughes hyatt hyundai ibm icbc ice icu id ie ieee "
        "ifm ikano il im imamat imdb immo immobilien in inc industries infiniti info ing ink "
        "institute insurance insure int international intuit investments io ipiranga iq ir irish "
        "is ismaili ist istanbul it itau itv jaguar java jcb je jeep jetzt jewelry jio jll jmp "
        "jnj jo jobs joburg jot joy jp jpmorgan jprs juegos juniper kaufen kddi ke kerryhotels "
        "kerrylogistics kerryproperties kfh kg ki kia kids kim kinder kindle kitchen kiwi km kn "
        "koeln komatsu kosher kp kpmg kpn kr krd kred kuokgroup kw ky kyoto kz la lacaixa "
        "lamborghini lamer lancaster lancia land landrover lanxess lasalle lat latino latrobe "
        "law lawyer lb lc lds lease leclerc lefrak legal lego lexus lgbt li lidl life "
        "lifeinsurance lifestyle lighting like lilly limited limo lincoln linde link lipsy live "
        "living lk llc llp loan loans locker locus lol london lotte lotto love lpl lplfinancial "
        "lr ls lt ltd ltda lu lundbeck luxe luxury lv ly ma macys madrid maif maison makeup man "
        "management mango map market marketing markets marriott marshalls maserati mattel mba mc "
        "mckinsey md me med media meet melbourne meme memorial men menu merckmsd mg mh miami "
        "microsoft mil mini mint mit mitsubishi mk ml mlb mls mma mn mo mobi mobile moda moe moi "
        "mom monash money monster mormon mortgage moscow moto motorcycles mov movie mp mq mr ms "
        "msd mt mtn mtr mu museum music mutual mv mw mx my mz na nab nagoya name natura navy nba "
        "nc ne nec net netbank netflix network neustar new news next nextdirect nexus nf nfl ng "
        "ngo nhk ni nico nike nikon ninja nissan nissay nl no nokia northwesternmutual norton "
        "now nowruz nowtv nr nra nrw ntt nu nyc nz obi observer office okinawa olayan "
        "olayangroup oldnavy ollo om omega one ong onion onl online ooo open oracle orange org "
        "organic origins osaka otsuka ott ovh pa page panasonic paris pars partners parts party "
        "passagens pay pccw pe pet pf pfizer ph pharmacy phd philips phone photo photography "
        "photos physio pics pictet pictures pid pin ping pink pioneer pizza pk pl place play "
        "playstation plumbing plus pm pn pnc pohl poker politie porn post pr pramerica praxi "
        "press prime pro prod productions prof progressive promo properties property protection "
        "pru prudential ps pt pub pw pwc py qa qpon quebec quest racing radio re read realestate "
        "realtor realty recipes red redstone redumbrella rehab reise reisen reit reliance ren "
        "rent rentals repair report republican rest restaurant review reviews rexroth rich "
        "richardli ricoh ril rio rip ro rocher rocks rodeo rogers room rs rsvp ru rugby ruhr run "
        "rw rwe ryukyu sa saarland safe safety sakura sale salon samsclub samsung sandvik "
        "sandvikcoromant sanofi sap sarl sas save saxo sb sbi sbs sc sca scb schaeffler schmidt "
        "scholarships school schule schwarz science scot sd se search seat secure security seek "
        "select sener services seven sew sex sexy sfr sg sh shangrila sharp shaw shell shia "
        "shiksha shoes shop shopping shouji show showtime si silk sina singles site sj sk ski "
        "skin sky skype sl sling sm smart smile sn sncf so soccer social softbank software sohu "
        "solar solutions song sony soy spa space sport spot sr srl ss st stada staples star "
        "statebank statefarm stc stcgroup stockholm storage store stream studio study style su "
        "sucks supplies supply support surf surgery suzuki sv swatch swiss sx sy sydney systems "
        "sz tab taipei talk taobao target tatamotors tatar tattoo tax taxi tc tci td tdk team "
        "tech technology tel temasek tennis teva tf tg th thd theater theatre tiaa tickets "
        "tienda tiffany tips tires tirol tj tjmaxx tjx tk tkmaxx tl tm tmall tn to today tokyo "
        "tools top toray toshiba total tours town toyota toys tr trade trading training travel "
        "travelchannel travelers travelersinsurance trust trv tt tube tui tunes tushu tv tvs tw "
        "tz ua ubank ubs ug uk unicom university uno uol ups us uy uz va vacations vana vanguard "
        "vc ve vegas ventures verisign versicherung vet vg vi viajes video vig viking villas vin "
        "vip virgin visa vision viva vivo vlaanderen vn vodka volkswagen volvo vote voting voto "
        "voyage vu vuelos wales walmart walter wang wanggou watch watches weather weatherchannel "
        "webcam weber website wedding weibo weir wf whoswho wien wiki williamhill win windows "
        "wine winners wme wolterskluwer woodside work works world wow ws wtc wtf xbox xerox "
        "xfinity xihuan xin xxx xyz yachts yahoo yamaxun yandex ye yodobashi yoga yokohama you "
        "youtube yt yun zappos zara zero zip zm zone zuerich zw ";
    std::set<std::string, std::less<>> out;
    std::size_t at = 0;
    // Cuts the list at each blank. The last name is taken up to the end of the list if no blank
    // follows it, and the test of end against at skips the empty piece that two blanks in a row
    // would give. Stepping to end + 1 passes the blank and ends the loop after the last name.
    while (at < kList.size()) {
      const std::size_t blank = kList.find(' ', at);
      const std::size_t end = blank == kList.npos ? kList.size() : blank;
      if (end > at) out.emplace(kList.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }();
  return names;
}

// Top-level domains that far more often end a file's name than a host's ("README.md",
// "build.sh", "notes.zip"): a bare name ending in one is a link only with more than two
// labels or a path after it.
bool looksLikeFileExtension(std::string_view tld) {
  // The comparison is exact, so the caller passes the name in lower case; "MD" would not be found
  // here.
  static constexpr std::string_view kExtensions[] = {"cc", "md", "mk", "mov", "pl", "pm",
                                                     "ps", "py", "rs", "sh",  "so", "zip"};
  return std::find(std::begin(kExtensions), std::end(kExtensions), tld) != std::end(kExtensions);
}

// A host name without a scheme: labels joined by dots, not inside a word, a path, an address
// or a longer dotted name ("example.com.txt"), then an optional port and path. Group 1 is the
// last label, group 2 the path.
const Regex& bareDomainCandidate() {
  // The lookahead after the last label also stops the pattern from backtracking to a shorter name:
  // "example.com" cannot match as "example.co", because a letter follows. A dot is refused only
  // when a name character comes after it, so the full stop in "see example.com." does no harm.
  // "example.com:8080/a" gives "com" as group 1 and "/a" as group 2.
  static const Regex pattern(
      "(?<![\\p{L}\\p{N}@._%+/\\\\-])"
      "(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)+([A-Za-z]{2,63})"
      "(?![\\p{L}\\p{N}@_-]|\\.[\\p{L}\\p{N}_-])(?::\\d{1,5})?(/[^\\s<>\"]*)?");
  return pattern;
}

// Case matters: a house number, one to five words starting with a capital or a digit, then a
// street word from the list. Direction, unit and the city part are each optional. "12 Oak Hill
// Road, Suite 4, Springfield, IL 62704" matches whole. City, state and ZIP code count only
// together, so "12 Oak Road, Springfield" ends after "Road". The word count is lazy, so the match
// stops at the first street word that fits.
const Regex& addressPattern() {
  static const Regex pattern(
      "\\b\\d{1,6}(?:[ \\t]+[A-Z0-9][A-Za-z0-9.'-]*){1,5}?[ \\t]+"
      "(?:Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Drive|Dr|Lane|Ln|Court|Ct|Way|Place|Pl|"
      "Terrace|Ter|Parkway|Pkwy|Circle|Cir|Highway|Hwy|Square|Sq|Loop|Plaza|Alley|Row)\\b\\.?"
      "(?:[ \\t]+(?:NE|NW|SE|SW|N|S|E|W)\\.?(?![A-Za-z0-9-]))?"
      "(?:,?[ \\t]+(?:Apt|Suite|Ste|Unit|#)\\.?[ \\t]*[A-Za-z0-9-]+)?"
      "(?:[ \\t]*(?:,[ \\t]*|\\n[ \\t]*)[A-Z][A-Za-z.'-]*(?:[ \\t]+[A-Z][A-Za-z.'-]*){0,3},[ \\t]*"
      "[A-Z]{2}[ \\t]+\\d{5}(?:-\\d{4})?\\b)?");
  return pattern;
}

// Trailing punctuation belongs to the sentence, not the link; a closing bracket stays when
// the link opened one.
std::size_t trimLinkEnd(std::string_view text, std::size_t begin, std::size_t end) {
  // Repeats because such characters pile up: from "/a)." the dot goes first, which exposes the
  // bracket to the test below. The result never falls under begin, though it may equal it.
  while (end > begin) {
    const char c = text[end - 1];
    if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '\'' ||
        c == '*') {
      --end;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      const char open = c == ')' ? '(' : c == ']' ? '[' : '{';
      const auto inside = text.substr(begin, end - begin);
      // Counts over what is left of the link, so each cut changes the next comparison. "/f_(b))"
      // has one opening and two closing brackets: the last one goes, then the counts are equal and
      // "/f_(b)" stays.
      if (std::count(inside.begin(), inside.end(), open) <
          std::count(inside.begin(), inside.end(), c)) {
        --end;
        continue;
      }
    }
    break;
  }
  return end;
}

bool overlaps(const DetectedData& a, const DetectedData& b) {
  // The ranges exclude their end, so neighbours such as 0 to 5 and 5 to 9 do not overlap.
  return a.begin < b.end && b.begin < a.end;
}

}  // namespace

std::vector<DetectedData> links(std::string_view input) {
  // The scanned part starts at byte 0 of the input, so offsets found in it hold for the input
  // unchanged.
  const std::string_view text = input.substr(0, std::min(input.size(), kMaxScanBytes));
  std::vector<DetectedData> out;
  // Prepared once and shared by the three searches below, which all run over the same text.
  const RegexText prepared(text);
  for (const auto& m : linkCandidate().findAll(prepared, timeLimit(text)).matches) {
    const auto& r = *m.groups[0];
    // The match itself is left alone; only the reported end moves. The address is cut from the
    // same shortened range, so text and URL agree.
    const std::size_t end = trimLinkEnd(text, r.begin, r.end);
    std::string candidate(text.substr(r.begin, end - r.begin));
    std::string address = candidate;
    if (text::lowercased(candidate.substr(0, 4)) == "www.") address = "http://" + candidate;
    const auto parsed = url::parse(address);
    if (!parsed || !parsed->scheme) continue;
    const std::string scheme = text::lowercased(*parsed->scheme);
    if (scheme == "mailto") {
      // A mailto address carries its recipient in the path and has no host, so it is judged by the
      // "@" instead: "mailto:info" is dropped.
      if (parsed->path.find('@') == std::string::npos) continue;
    } else if (!parsed->host || parsed->host->empty()) {
      continue;
    }
    out.push_back({DetectedData::Type::link, r.begin, end, address});
  }
  for (const auto& m : emailCandidate().findAll(prepared, timeLimit(text)).matches) {
    const auto& r = *m.groups[0];
    DetectedData found{DetectedData::Type::link, r.begin, r.end,
                       "mailto:" + std::string(text.substr(r.begin, r.end - r.begin))};
    const bool inside = std::any_of(out.begin(), out.end(),
                                    [&](const DetectedData& d) { return overlaps(d, found); });
    if (!inside) out.push_back(std::move(found));
  }
  for (const auto& m : bareDomainCandidate().findAll(prepared, timeLimit(text)).matches) {
    const auto& r = *m.groups[0];
    // Group 1 is a required part of the pattern, so it is present in every match. Group 2, the
    // path, is optional and has to be tested before use.
    const std::string tld(text.substr(m.groups[1]->begin, m.groups[1]->end - m.groups[1]->begin));
    // Accepts "com" and "COM" but not "Com". The lowered form is what both name tables expect.
    const std::string lowered = text::lowercased(tld);
    // "done.Now" is a sentence that lost its blank, not a host.
    if (tld != lowered && tld != text::uppercased(tld)) continue;
    if (!topLevelDomains().contains(lowered)) continue;
    // Ends with the last label, so dots in a port or path are not counted. "README.md" has one dot
    // and no path and is skipped; "docs.example.md" has two dots and is kept, and so is
    // "example.md/a" because of its path.
    const auto host = text.substr(r.begin, m.groups[1]->end - r.begin);
    if (looksLikeFileExtension(lowered) && !m.groups[2] &&
        std::count(host.begin(), host.end(), '.') < 2) {
      continue;
    }
    // Only a path can leave something to trim, as the comma in "example.com/a,"; without one the
    // match ends in a letter or in the digits of a port.
    const std::size_t end = trimLinkEnd(text, r.begin, r.end);
    DetectedData found{DetectedData::Type::link, r.begin, end,
                       "http://" + std::string(text.substr(r.begin, end - r.begin))};
    if (!url::parse(found.url)) continue;
    // A host name can also sit inside a link already found, as in the query "?u=example.com" of a
    // longer URL; the longer link wins.
    const bool inside = std::any_of(out.begin(), out.end(),
                                    [&](const DetectedData& d) { return overlaps(d, found); });
    if (!inside) out.push_back(std::move(found));
  }
  // The passes append one after another, so the findings are grouped by pass until this sort puts
  // them in text order.
  std::stable_sort(out.begin(), out.end(),
                   [](const DetectedData& a, const DetectedData& b) { return a.begin < b.begin; });
  return out;
}

std::vector<DetectedData> phoneNumbers(std::string_view input, const std::string& region,
                                       PhoneLeniency leniency) {
  using i18n::phonenumbers::PhoneNumberMatch;
  using i18n::phonenumbers::PhoneNumberMatcher;
  using i18n::phonenumbers::PhoneNumberUtil;
  // The cut at the byte limit can split a multi-byte character, and the input may hold broken
  // bytes of its own, so the matcher works on a repaired copy.
  const std::string text = text::repairUTF8(input.substr(0, std::min(input.size(), kMaxScanBytes)));
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  // Asked of the library once, on the first call, and kept for the life of the process.
  static const std::set<std::string> regions = [&util] {
    std::set<std::string> all;
    util.GetSupportedRegions(&all);
    return all;
  }();
  // The region tells the library how to read numbers written without a country code. The lookup is
  // exact, so an empty, unknown or lower-case code falls back to "US".
  const std::string code = regions.count(region) ? region : "US";
  // The matcher gives up after this many candidates that fail, so a text full of digit runs
  // costs a bounded amount of work.
  const PhoneNumberMatcher::Leniency level = leniency == PhoneLeniency::possible
                                                 ? PhoneNumberMatcher::POSSIBLE
                                                 : PhoneNumberMatcher::VALID;
  PhoneNumberMatcher matcher(util, text, code, level, 1000);
  std::vector<DetectedData> out;
  PhoneNumberMatch match;
  while (matcher.HasNext()) {
    if (!matcher.Next(&match)) break;
    // Has to come before the casts: a negative start would turn into a huge unsigned offset.
    if (match.start() < 0 || match.length() <= 0) continue;
    const auto begin = static_cast<std::size_t>(match.start());
    // The comparison below covers everything from the start of the text to the end of the match,
    // not just the match. A repair that changes the length shifts all later offsets, so nothing
    // that reaches past the first changed byte is reported. The test against the input's size
    // comes first, since the repaired text can be longer and the comparison would then read past
    // the input.
    const auto end = begin + static_cast<std::size_t>(match.length());
    // Offsets refer to the repaired text; they are reported only where both texts agree.
    if (end > input.size() || text.compare(0, end, input.data(), end) != 0) continue;
    // The URL stays empty: for a phone number or a street address the caller gets only type and
    // range.
    out.push_back({DetectedData::Type::phoneNumber, begin, end, {}});
  }
  return out;
}

std::vector<DetectedData> addresses(std::string_view input) {
  const std::string_view text = input.substr(0, std::min(input.size(), kMaxScanBytes));
  std::vector<DetectedData> out;
  // Matches of one search do not overlap each other, and they come in text order, so this list
  // needs neither a check nor a sort.
  for (const auto& m : addressPattern().findAll(text, timeLimit(text)).matches) {
    const auto& r = *m.groups[0];
    out.push_back({DetectedData::Type::address, r.begin, r.end, {}});
  }
  return out;
}

}  // namespace dataDetection

// The returned function owns its copy of the region, so it can outlive the caller's string and be
// called repeatedly. It does not pass a leniency, so phoneNumbers uses its default.
DataDetector systemDataDetector(std::string region) {
  return [region = std::move(region)](std::string_view text) {
    // Links first: a number inside an address of a web page or a street is not a phone.
    std::vector<DetectedData> all = dataDetection::links(text);
    for (auto& found : dataDetection::addresses(text)) all.push_back(std::move(found));
    for (auto& found : dataDetection::phoneNumbers(text, region)) all.push_back(std::move(found));
    std::vector<DetectedData> kept;
    // The first finding to claim a piece of text keeps it, and a later one that touches even one
    // byte of it is dropped whole. For "example.com/2125550123" the link is already in kept, so a
    // phone number found in its path is left out. The order in which the three lists were appended
    // is therefore the order of precedence; changing it changes the results.
    for (auto& found : all) {
      const bool clash = std::any_of(kept.begin(), kept.end(), [&](const DetectedData& k) {
        return found.begin < k.end && k.begin < found.end;
      });
      if (!clash) kept.push_back(std::move(found));
    }
    // The kept ranges are disjoint, so sorting by start also orders them by end, and a caller can
    // walk the text once from front to back.
    std::stable_sort(kept.begin(), kept.end(), [](const DetectedData& a, const DetectedData& b) {
      return a.begin < b.begin;
    });
    return kept;
  };
}

}  // namespace kelvo
