#pragma once
// What qpdf reads in a merged file's catalog: one entry, references resolved (optional content
// groups shown as "ocg:<name>", strings as their text), as sorted JSON.
#include <string>

#include "TestTools.h"

namespace tovel::testsupport {

// The catalog entry at Path ("OCProperties", "Names/JavaScript": keys without slashes, split on
// '/'), as qpdf --json reads it; "null" when it is missing.
inline std::string QpdfCatalogEntry(const fs::path& pdf, const std::string& path) {
  const std::string script =
      "import json,sys\n"
      "d = json.load(sys.stdin)['qpdf'][1]\n"
      "def get(ref):\n"
      "    o = d.get('obj:' + ref) or {}\n"
      "    return o.get('value', o.get('stream', {}).get('dict'))\n"
      "def res(v, depth=0):\n"
      "    if depth > 24: return '...'\n"
      "    if isinstance(v, str) and v.endswith(' R'):\n"
      "        o = get(v)\n"
      "        if isinstance(o, dict) and o.get('/Type') == '/OCG': return 'ocg:' + res(o.get('/Name', ''))\n"
      "        return res(o, depth + 1)\n"
      "    if isinstance(v, dict): return {k: res(x, depth + 1) for k, x in v.items() if k not in ('/Parent', '/P')}\n"
      "    if isinstance(v, list): return [res(x, depth + 1) for x in v]\n"
      "    if isinstance(v, str) and v.startswith('u:'): return v[2:]\n"
      "    return v\n"
      "v = d['trailer']['value']['/Root']\n"
      "for key in sys.argv[1].split('/'):\n"
      "    v = res(v)\n"
      "    v = v.get('/' + key) if isinstance(v, dict) else None\n"
      "print(json.dumps(res(v), sort_keys=True))\n";
  const fs::path py = pdf.parent_path() / "catalog.py";
  WriteFile(py, script);
  std::string out =
      RunCommand("qpdf --json " + Quote(pdf) + " 2>/dev/null | python3 " + Quote(py) + " " + Quote(path)).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace tovel::testsupport
