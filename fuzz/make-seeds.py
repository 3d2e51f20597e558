#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora in fuzz/corpus/<target>/, one file per seed named by
the SHA-1 of its content (as libFuzzer names the inputs it keeps). The seeds come from the URL
test data, the URL pattern unit tests and the workspace file and bridge fixtures below; the
folders are committed, so run this only to refresh them."""
import hashlib
import json
import pathlib
import re
import shutil

root = pathlib.Path(__file__).resolve().parent.parent
corpus = root / "fuzz" / "corpus"


def write(target, seeds):
    folder = corpus / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for seed in seeds:
        data = seed.encode("utf-8", "surrogatepass") if isinstance(seed, str) else seed
        (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)
    print(f"{target}: {len(list(folder.iterdir()))} seeds")


def url_seeds():
    # Every fifth case of the URL test data: "input" or "input\nbase".
    cases = [c for c in json.loads((root / "tests/data/url/urltestdata.json").read_text())
             if isinstance(c, dict)]
    for case in cases[::5]:
        base = case.get("base")
        yield case["input"] if base is None else case["input"] + "\n" + base


def url_pattern_seeds():
    # The (pattern, address) pairs of the unit tests: "pattern\naddress".
    text = (root / "tests/unit/url_pattern_test.cpp").read_text()
    for pattern, address in re.findall(r'\{"([^"\\]*)", "([^"\\]*)", (?:true|false)\}', text):
        yield pattern + "\n" + address
    yield "https://localhost:8443/*\nhttps://localhost:8443/desktop/start"


WORKSPACE_FILES = [
    '{"company_id":42,"display_name":"North Depot","logo_url":null}',
    '{"company_id":-1,"display_name":"Say \\"hi\\"\\nthere","logo_url":null}',
    '{"company_id":7,"display_name":"\\u0000\\u0001\\u001f","logo_url":"\x7f\xe9\u20ac\U0001F600"}',
    '{"company_id":9223372036854775807,"display_name":"","logo_url":""}',
    '{"company_id":-9223372036854775808,"display_name":"x","logo_url":null}',
    '{"company_id":9223372036854775808}',
    '{"company_id":12.0}',
    '{"company_id":1e3}',
    '{"company_id":1,"company_id":1}',
    '{"company\\u005fid":7,"display\\u005Fname":"n"}',
    '{"x":{"company_id":"nested","a":[1,{"b":null}]},"company_id":5,"y":[[]],"z":1.5e300}',
    '{"display_name":"q\\"b\\\\s\\/u\\u00e9\\ud83d\\ude00\\b\\f\\n\\r\\t"}',
    '{"company_id":1,"display_name":2}',
    '[5,"Name","Logo"]',
    '[5,null,null]',
    '[5,"Name"]',
    ' \t\r\n{"company_id":1} \t\r\n',
    '\ufeff{"company_id":1}',
    '{"company_id":1,"displ',
    "null",
    "",
]

SERVICE = "https://app.quillmark.example"
BRIDGE_REQUESTS = [
    # method, path, origin, content type, window, web view, body
    ("POST", "/confirm_workspace", SERVICE, "application/json", "main", "main",
     '{"companyId":42,"displayName":"North Depot","logoUrl":null}'),
    ("POST", "/confirm_workspace", SERVICE, "application/json", "main", "main",
     '{"companyId":9223372036854775808,"displayName":"x"}'),
    ("POST", "/confirm_workspace", SERVICE, "application/json; charset=utf-8", "main", "main",
     '{"companyId":1,"displayName":"' + "n" * 501 + '"}'),
    ("POST", "/confirm_workspace", SERVICE, "application/json", "main", "main",
     '{"company_id":1,"display_name":"snake"}'),
    ("POST", "/confirm_workspace", SERVICE, "application/octet-stream", "main", "main", "\x00\x01"),
    ("POST", "/get_cached_company_id", SERVICE, "application/json", "main", "main", ""),
    ("POST", "/get_cached_company_id", "quillmark://localhost", "application/json", "main", "main", "[]"),
    ("POST", "/get_cached_company_id", "https://evil.example", "application/json", "main", "main", "{}"),
    ("POST", "/get_cached_company_id", "null", "application/json", "main", "main", "{}"),
    ("POST", "/get_cached_company_id", "", "application/json", "main", "main", "{}"),
    ("POST", "/get_cached_company_id", SERVICE, "application/json", "other", "other", "{}"),
    ("POST", "/window%3Astart_drag", SERVICE, "application/json", "main", "main", "{}"),
    ("POST", "/confirm%5Fworkspace", SERVICE + ":443", "text/plain", "main", "main", "{}"),
    ("POST", "/unknown", SERVICE, "application/json", "main", "main", "{}"),
    ("OPTIONS", "/confirm_workspace", SERVICE, "", "main", "main", ""),
    ("GET", "/confirm_workspace", SERVICE, "application/json", "main", "main", ""),
    ("POST", "/%FF", SERVICE, "application/json", "main", "main", "{}"),
]


def main():
    write("url", url_seeds())
    write("url_pattern", url_pattern_seeds())
    write("workspace_cache", WORKSPACE_FILES)
    write("bridge", ["\n".join(fields) for fields in BRIDGE_REQUESTS])


if __name__ == "__main__":
    main()
