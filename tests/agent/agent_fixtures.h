#pragma once

// Files and answers the agent's tests share. Raw literals live here, away from the test classes:
// moc loses a class in a file whose raw literals hold braces and quotes.
#include <QByteArray>

namespace {

// A dashboard as people write them: a header comment, a widget with a key that only stays a
// string while it is quoted, a field of Homepage's the program does not know, an alias, a nested
// group and a group without services.
inline const QByteArray dashboard = R"(---
# For configuration options and examples, please see:
# https://gethomepage.dev/latest/configs/services

- Media:
    - Plex:
        href: http://192.168.1.20:32400/web
        description: Films
        icon: plex.png
        container: plex
        siteMonitor: &monitor http://192.168.1.20:32400
        widget:
          type: plex
          url: http://192.168.1.20:32400
          key: "0123"
    - Jellyfin:
        href: http://192.168.1.20:8096
        ping: *monitor # the same address
- Tools:
    - qBittorrent:
        href: http://192.168.1.20:8080
        widgets:
          - type: qbittorrent
    - Storage:
        - NAS:
            href: http://192.168.1.2
- Empty:
)";

// A services.yaml written by hand over the years: comments at every level (a tab in some, a
// commented-out service), blank lines, both quotings, placeholders quoted and not (an address, a
// widget key, a file), folded and literal descriptions, an anchor merged into another entry,
// groups nested two deep and a group without services.
inline const QByteArray handWritten = R"(---
# My homelab	edited by hand since 2019
#	(tabs are fine in comments)

- Media:   # films and shows
    # The main server, in the cupboard
    - Plex:
        href: "{{HOMEPAGE_VAR_PLEX_URL}}"
        description: >
          Films and shows
          for the family
        icon: plex.png
        widget:
          type: plex
          url: http://192.168.1.20:32400
          key: {{HOMEPAGE_VAR_PLEX_KEY}}
          # fields: [movies, shows]

    - 'Jellyfin':
        href: 'http://192.168.1.20:8096'
        description: 'Free software'   # moved from Emby
        icon: jellyfin.png
    # - Emby:
    #     href: http://192.168.1.20:8920

- Infrastructure:
    - Router: &router
        href: {{HOMEPAGE_VAR_ROUTER_URL}}
        description: |
          Gateway
          and DNS
        icon: router.png
    - Switch:
        <<: *router
        href: http://192.168.1.3
        description: "Core switch"

    - Storage:
        - NAS:
            href: http://192.168.1.2
            widget:
              type: truenas
              key: "{{HOMEPAGE_FILE_TRUENAS_KEY}}"
        - Backups:
            - Offsite:
                href: https://backup.example.com

# Still to sort out
- Sandbox:
)";

// Entries that Homepage shows under their "name" field, not their key: one with a name of its
// own (in flow style too) and one beside an entry without.
inline const QByteArray namedEntries = R"(- Media:
    - jf:
        name: Jellyfin   # the name the dashboard shows
        href: http://192.168.1.20:8096
    - Plex:
        href: http://192.168.1.20:32400
    - ab: { name: Audiobookshelf, href: "http://192.168.1.20:13378" }
)";

// What the Docker Engine lists for GET /containers/json?all=1: a container published on IPv4 and
// IPv6, a stray element, one with Homepage's labels, one without names or ports.
inline const QByteArray engineContainerList = R"([
    {"Id":"9c1d0000000000","Names":["/qbittorrent"],"Image":"linuxserver/qbittorrent","State":"exited",
     "Labels":{},"Ports":[{"PrivatePort":8080,"PublicPort":8080,"Type":"tcp"},
                          {"IP":"::","PrivatePort":8080,"PublicPort":8080,"Type":"tcp"},
                          {"PrivatePort":6881,"Type":"udp"},{"PrivatePort":6881,"PublicPort":6881,"Type":"tcp"}]},
    "not a container",
    {"Id":"3f2a0000000000","Names":["/plex"],"Image":"plexinc/pms-docker","State":"running",
     "Labels":{"homepage.name":"Plex","homepage.group":"Media","homepage.icon":"plex.png",
               "homepage.href":"http://192.168.1.20:32400/web","com.example":"x"},"Ports":[]},
    {"Id":"abcdef0123456789","Names":[],"Image":"busybox","State":"created"}])";

// The agent's "containers" for that list, sorted by name.
inline const QByteArray containersFromEngineList =
    R"([{"id":"abcdef0123456789","name":"abcdef012345","image":"busybox","state":"created","publishedPorts":[]},)"
    R"({"id":"3f2a0000000000","name":"plex","image":"plexinc/pms-docker","state":"running",)"
    R"("homepageName":"Plex","homepageGroup":"Media","homepageIcon":"plex.png",)"
    R"("homepageHref":"http://192.168.1.20:32400/web","publishedPorts":[]},)"
    R"({"id":"9c1d0000000000","name":"qbittorrent","image":"linuxserver/qbittorrent","state":"exited",)"
    R"("publishedPorts":[8080,6881]}])";

} // namespace
