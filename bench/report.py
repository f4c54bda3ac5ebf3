"""The report: the cases measured, as the Markdown tables and the list of
goals that bench.py prints and writes to bench-results.md."""

from measuring import ratio
from servers import CLIENT_CORES, MIB, SERVER_CORES, SERVERS

# A later Start's proxy lookup with settings that name no script, at most.
LATER_LOOKUP_MS = 0.05

SERVER_NAMES = {"http": "HTTP/1.1", "https": "HTTPS, HTTP/1.1", "h2": "HTTPS, HTTP/2 offered"}
SMALL_BODIES = ("16 KiB", "1 MiB")


def fetch_row(case):
    t, c = case["tavrel"], case["curl"]
    server = SERVER_NAMES[case["server"]]
    if case["proxy"]:
        server = "HTTP via squid, Basic"
    return (f"| {server} | {case['body']} | {t['throughput']:.0f} MiB/s "
            f"| {t['later_throughput']:.0f} MiB/s "
            f"({'/'.join(case['tavrel_protocol'])}) | {c['throughput']:.0f} MiB/s "
            f"({'/'.join(case['curl_protocol'])}) | "
            f"**{ratio(t['throughput'], c['throughput']):.2f}x** | "
            f"**{ratio(t['later_throughput'], c['throughput']):.2f}x** |")


def ntlm_row(case):
    curl_ntlm, own, c = case["libcurl"], case["own"], case["curl"]
    server = "HTTP" if case["server"] == "http" else "HTTPS, tunnel"
    return (f"| {server} | {curl_ntlm['seconds'] * 1000:.2f} / "
            f"{curl_ntlm['later_seconds'] * 1000:.2f} | {own['seconds'] * 1000:.2f} / "
            f"{own['later_seconds'] * 1000:.2f} | "
            f"**{ratio(own['seconds'], curl_ntlm['seconds']):.2f}x** / "
            f"**{ratio(own['later_seconds'], curl_ntlm['later_seconds']):.2f}x** | "
            f"{curl_ntlm['fetch_cpu'] * 1000:.2f} | {own['fetch_cpu'] * 1000:.2f} | "
            f"{c['seconds'] * 1000:.2f} | {curl_ntlm['peak_kib']} / {own['peak_kib']} KiB |")


def verdict(met):
    return "met" if met else "missed"


def table(columns, rows):
    """A Markdown table, with the blank line that ends it."""
    return ["| " + " | ".join(columns) + " |", "|" + " --- |" * len(columns)] + rows + [""]


FETCH_COLUMNS = ["Server", "Body", "Tavrel, first Start", "Tavrel, later Start", "curl",
                 "First / curl", "Later / curl"]


def phase_rows(cases):
    """The first Start's time, phase by phase, for the small bodies."""
    rows = []
    for case in cases:
        t = case["tavrel"]
        if case["body"] not in SMALL_BODIES or case["proxy"]:
            continue
        for start, key, seconds in (("first", "phases", t["seconds"]),
                                    ("later", "later_phases", t["later_seconds"])):
            figures = " | ".join(f"{value:.2f}" for value in t[key].values())
            # What the client's phases leave: the window's work, its log
            # among it, and the client's own outside libcurl's transfer.
            rest = seconds * 1000 - sum(t[key].values())
            rows.append(f"| {case['server']} | {case['body']} | {start} | "
                        f"{seconds * 1000:.2f} | {figures} | {rest:.2f} |")
    return rows


def cpu_per_byte(by, server):
    """(Tavrel's, curl's) CPU seconds per GiB of body: the 1 GiB fetch's CPU
    less the 1 MiB fetch's, over the bytes between them. Tavrel's is its
    fetch's own; curl's the whole process's, whose start both include."""
    small, large = by.get((server, "1 MiB")), by.get((server, "1 GiB"))
    if not (small and large):
        return None
    between = (large["bytes"] - small["bytes"]) / (1024 * MIB)
    tavrel = (large["tavrel"]["fetch_cpu"] - small["tavrel"]["fetch_cpu"]) / between
    curl = (large["curl"]["cpu"] - small["curl"]["cpu"]) / between
    return tavrel, curl, large


def peak_row(case):
    t, c = case["tavrel"], case["curl"]
    return (f"| {case['server']} | {case['body']} | {t['peak_kib']} KiB | "
            f"{c['peak_kib']} KiB | {t['peak_kib'] / c['peak_kib']:.2f}x |")


def report(results):
    lines = []
    direct = results.get("direct", [])
    proxy = results.get("proxy", [])
    by = {(c["server"], c["body"]): c for c in direct}
    if direct:
        lines += ["Throughput (body bytes over the fetch's own time: the click to the",
                  "log's last line for Tavrel, curl's `time_total`), protocol negotiated",
                  "in brackets. The first Start is clicked one second after the window's",
                  "first frame, the later one in the same window after it."]
        if SERVER_CORES:
            lines += [f"The servers ran on core {min(SERVER_CORES)}, both clients on "
                      f"{', '.join(str(core) for core in sorted(CLIENT_CORES))}."]
        lines += [""]
        lines += table(FETCH_COLUMNS, [fetch_row(case) for case in direct])
        tls = {side: sorted({t for c in direct for t in c[f"{side}_tls"]})
               for side in ("tavrel", "curl")}
        modules = sorted({m for c in direct for m in c["tavrel"]["modules"]})
        lines += [f"TLS as nginx logged it: Tavrel {', '.join(tls['tavrel'])}; "
                  f"curl {', '.join(tls['curl'])}.", "",
                  f"libproxy modules the program loaded: {'; '.join(modules)}.", ""]
        names = next(iter(direct))["tavrel"]["phases"].keys()
        rows = phase_rows(direct)
        if rows:
            lines += ["Where a Start's time goes (milliseconds, medians; the layer's own",
                      "timings, built into the bench preset only):", ""]
            lines += table(["Server", "Body", "Start", "Click to last line"] + list(names)
                           + ["the rest"], rows)
    per_byte = [(server, cpu_per_byte(by, server)) for server in SERVERS]
    per_byte = [(server, figures) for server, figures in per_byte if figures]
    if per_byte:
        lines += ["CPU time per GiB of body (user + system): the 1 GiB fetch's less the",
                  "1 MiB fetch's, over the bytes between. The servers' load is their",
                  "CPU time (nginx's) over each client's 1 GiB run: 100 % is one core",
                  "kept busy.", ""]
        lines += table(["Server", "Tavrel", "curl", "Tavrel / curl",
                        "Servers' load: Tavrel's run", "curl's run"],
                       [f"| {server} | {t:.3f} s | {c:.3f} s | **{ratio(t, c):.2f}x** "
                        f"| {large['tavrel']['server_load']:.0%} "
                        f"| {large['curl']['server_load']:.0%} |"
                        for server, (t, c, large) in per_byte])
    if direct:
        lines += ["Peak resident memory (`ru_maxrss`), the whole process with both Starts:",
                  ""]
        lines += table(["Server", "Body", "Tavrel", "curl", "Tavrel / curl"],
                       [peak_row(case) for case in direct if case["body"] != "64 MiB"])
    if proxy:
        lines += ["Through squid with Basic sign-in, signed in beforehand:", ""]
        lines += table(FETCH_COLUMNS, [fetch_row(case) for case in proxy])
    if "ntlm" in results:
        lines += ["Through squid with NTLM sign-in (Samba's ntlm_auth checks the answers),",
                  "16 KiB; every Start signs in anew. Milliseconds, medians, first / later",
                  "Start; the fetch's CPU time is the first Start's:", ""]
        lines += table(["Server", "libcurl's NTLM", "own NTLM", "own / libcurl's",
                        "CPU, libcurl's", "CPU, own", "curl", "peak memory"],
                       [ntlm_row(case) for case in results["ntlm"]])
    if "settings" in results:
        lines += ["The proxy lookup in a GNOME session (16 KiB over HTTP, milliseconds, "
                  "medians):", ""]
        lines += table(["Settings", "First Start", "its lookup", "Later Start",
                        "its lookup", "Proxy modules"],
                       [f"| {c['settings']} | {c['tavrel']['seconds'] * 1000:.2f} "
                        f"| {c['tavrel']['phases']['proxy routes']:.2f} "
                        f"| {c['tavrel']['later_seconds'] * 1000:.2f} "
                        f"| {c['tavrel']['later_phases']['proxy routes']:.3f} "
                        f"| {'; '.join(c['tavrel']['modules'])} |"
                        for c in results["settings"]])
    if "startup" in results:
        s = results["startup"]
        lines += [f"Start to first frame under Xvfb: Tavrel {s['tavrel'] * 1000:.0f} ms, "
                  f"a bare Qt window of the same size {s['bare'] * 1000:.0f} ms "
                  f"({s['tavrel'] / s['bare']:.2f}x), the bare window showing one word, "
                  f"which loads the fonts, {s['text'] * 1000:.0f} ms: "
                  f"**{s['tavrel'] / s['text']:.2f}x**. Peak memory at the first frame: "
                  f"Tavrel {s['tavrel_peak_kib']} KiB, the bare window showing one word "
                  f"{s['text_peak_kib']} KiB.", ""]
    lines += goals(results)
    return "\n".join(lines) + "\n"


def goals(results):
    lines = ["Goals:", ""]
    direct = results.get("direct", [])
    by = {(c["server"], c["body"]): c for c in direct}
    for case in direct:
        t, c = case["tavrel"], case["curl"]
        small = case["body"] in SMALL_BODIES
        first, later = ratio(t["throughput"], c["throughput"]), \
            ratio(t["later_throughput"], c["throughput"])
        if small:
            lines.append(f"- {case['server']}, {case['body']}: first Start {first:.2f}x "
                         f"(at least 0.9x: {verdict(first >= 0.9)}), later Start "
                         f"{later:.2f}x (at least 1.0x: {verdict(later >= 1.0)})")
        else:
            lines.append(f"- {case['server']}, {case['body']}: first Start {first:.2f}x, "
                         f"later {later:.2f}x (at least 1.1x: "
                         f"{verdict(min(first, later) >= 1.1)})")
    for server in SERVERS:
        figures = cpu_per_byte(by, server)
        if figures:
            share = ratio(figures[0], figures[1])
            lines.append(f"- CPU per body byte, {server}, at most 0.8x curl's: "
                         f"{share:.2f}x, {verdict(share <= 0.8)}")
    for server in SERVERS:
        small, large = by.get((server, "1 MiB")), by.get((server, "1 GiB"))
        if small and large:
            apart = large["tavrel"]["peak_kib"] - small["tavrel"]["peak_kib"]
            lines.append(f"- peak memory, {server}, 1 GiB and 1 MiB bodies less than 1 MiB "
                         f"apart: {apart} KiB, {verdict(abs(apart) < 1024)}")
    if "startup" in results:
        s = results["startup"]
        share = s["tavrel"] / s["text"]
        lines.append(f"- time to the window, at most 1.1x a bare Qt window showing one "
                     f"word: {share:.2f}x, {verdict(share <= 1.1)}")
    for case in results.get("settings", []):
        if "script" not in case["settings"]:
            later = case["tavrel"]["later_phases"]["proxy routes"]
            lines.append(f"- a later Start's proxy lookup, {case['settings']}, at most "
                         f"{LATER_LOOKUP_MS} ms: {later:.3f} ms, "
                         f"{verdict(later <= LATER_LOOKUP_MS)}")
    for case in results.get("proxy", []):
        share = ratio(case["tavrel"]["throughput"], case["curl"]["throughput"])
        lines.append(f"- through squid, {case['body']}, at least 1.0x curl's: "
                     f"{share:.2f}x, {verdict(share >= 1.0)}")
    return lines
