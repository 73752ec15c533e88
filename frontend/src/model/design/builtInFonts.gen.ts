// Written by scripts/builtInFonts.mjs from the pinned font packages: do not edit by hand.
import f0 from "@fontsource/bebas-neue/files/bebas-neue-latin-400-normal.woff2?url";
import f0x from "@fontsource/bebas-neue/files/bebas-neue-latin-ext-400-normal.woff2?url";
import f1 from "@fontsource/anton/files/anton-latin-400-normal.woff2?url";
import f1x from "@fontsource/anton/files/anton-latin-ext-400-normal.woff2?url";
import f2 from "@fontsource/archivo-black/files/archivo-black-latin-400-normal.woff2?url";
import f2x from "@fontsource/archivo-black/files/archivo-black-latin-ext-400-normal.woff2?url";
import f3 from "@fontsource/bangers/files/bangers-latin-400-normal.woff2?url";
import f3x from "@fontsource/bangers/files/bangers-latin-ext-400-normal.woff2?url";
import f4 from "@fontsource/black-ops-one/files/black-ops-one-latin-400-normal.woff2?url";
import f4x from "@fontsource/black-ops-one/files/black-ops-one-latin-ext-400-normal.woff2?url";
import f5 from "@fontsource/bungee/files/bungee-latin-400-normal.woff2?url";
import f5x from "@fontsource/bungee/files/bungee-latin-ext-400-normal.woff2?url";
import f6 from "@fontsource-variable/caveat/files/caveat-latin-wght-normal.woff2?url";
import f6x from "@fontsource-variable/caveat/files/caveat-latin-ext-wght-normal.woff2?url";
import f7 from "@fontsource/kalam/files/kalam-latin-400-normal.woff2?url";
import f7x from "@fontsource/kalam/files/kalam-latin-ext-400-normal.woff2?url";
import f8 from "@fontsource/pacifico/files/pacifico-latin-400-normal.woff2?url";
import f8x from "@fontsource/pacifico/files/pacifico-latin-ext-400-normal.woff2?url";
import f9 from "@fontsource/lobster/files/lobster-latin-400-normal.woff2?url";
import f9x from "@fontsource/lobster/files/lobster-latin-ext-400-normal.woff2?url";
import f10 from "@fontsource-variable/dancing-script/files/dancing-script-latin-wght-normal.woff2?url";
import f10x from "@fontsource-variable/dancing-script/files/dancing-script-latin-ext-wght-normal.woff2?url";
import f11 from "@fontsource/righteous/files/righteous-latin-400-normal.woff2?url";
import f11x from "@fontsource/righteous/files/righteous-latin-ext-400-normal.woff2?url";
import f12 from "@fontsource-variable/orbitron/files/orbitron-latin-wght-normal.woff2?url";
import f13 from "@fontsource/press-start-2p/files/press-start-2p-latin-400-normal.woff2?url";
import f13x from "@fontsource/press-start-2p/files/press-start-2p-latin-ext-400-normal.woff2?url";
import f14 from "@fontsource/fredericka-the-great/files/fredericka-the-great-latin-400-normal.woff2?url";
import f14x from "@fontsource/fredericka-the-great/files/fredericka-the-great-latin-ext-400-normal.woff2?url";
import f15 from "@fontsource/special-elite/files/special-elite-latin-400-normal.woff2?url";
import f15x from "@fontsource/special-elite/files/special-elite-latin-ext-400-normal.woff2?url";
import f16 from "@fontsource/amatic-sc/files/amatic-sc-latin-400-normal.woff2?url";
import f16x from "@fontsource/amatic-sc/files/amatic-sc-latin-ext-400-normal.woff2?url";
import f17 from "@fontsource/creepster/files/creepster-latin-400-normal.woff2?url";
import f18 from "@fontsource/rye/files/rye-latin-400-normal.woff2?url";
import f18x from "@fontsource/rye/files/rye-latin-ext-400-normal.woff2?url";
import f19 from "@fontsource/graduate/files/graduate-latin-400-normal.woff2?url";
import f20 from "@fontsource/chewy/files/chewy-latin-400-normal.woff2?url";
import f21 from "@fontsource/luckiest-guy/files/luckiest-guy-latin-400-normal.woff2?url";
import f21x from "@fontsource/luckiest-guy/files/luckiest-guy-latin-ext-400-normal.woff2?url";
import f22 from "@fontsource/alfa-slab-one/files/alfa-slab-one-latin-400-normal.woff2?url";
import f22x from "@fontsource/alfa-slab-one/files/alfa-slab-one-latin-ext-400-normal.woff2?url";
import f23 from "@fontsource/satisfy/files/satisfy-latin-400-normal.woff2?url";

export const shippedFonts = [
  {
    family: "Bebas Neue",
    category: "Sports",
    variable: false,
    source: "npm @fontsource/bebas-neue 5.3.0",
    files: [
      {
        url: f0,
        file: "@fontsource/bebas-neue/files/bebas-neue-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "a7c90c89240c134f7fdd33d40c000ec90b79d675ea53e8cc5a6d423c073de412",
      },
      {
        url: f0x,
        file: "@fontsource/bebas-neue/files/bebas-neue-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "16c95ce45a2922f52551d38d565d14c92cf257b8f219c89613407d81fdd21a39",
      },
    ],
  },
  {
    family: "Anton",
    category: "Display",
    variable: false,
    source: "npm @fontsource/anton 5.3.0",
    files: [
      {
        url: f1,
        file: "@fontsource/anton/files/anton-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "d0fa07ff63dd60cbc0e2f58e29c802dca2a5ae0276c999f59c6111ab7bbaec3b",
      },
      {
        url: f1x,
        file: "@fontsource/anton/files/anton-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "0d17b7880f389deeb6663a52fa4eadc6d9116bdda725f0aa1f3d404fbb7d3d59",
      },
    ],
  },
  {
    family: "Archivo Black",
    category: "Sans",
    variable: false,
    source: "npm @fontsource/archivo-black 5.3.0",
    files: [
      {
        url: f2,
        file: "@fontsource/archivo-black/files/archivo-black-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "25f33e61cf995abd6be62931cf03bf427286259177b43618cc410ee0157cfd30",
      },
      {
        url: f2x,
        file: "@fontsource/archivo-black/files/archivo-black-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "a69dfe4ff8ea7fd225bc3c1fe703866e9ec308024bbac1b27cd76cc63f5e3e54",
      },
    ],
  },
  {
    family: "Bangers",
    category: "Comic",
    variable: false,
    source: "npm @fontsource/bangers 5.3.0",
    files: [
      {
        url: f3,
        file: "@fontsource/bangers/files/bangers-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "04f54ff42ea2b8fc50b4259c29c60b1e05e606b769c2fb541c98624346c9767c",
      },
      {
        url: f3x,
        file: "@fontsource/bangers/files/bangers-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "2c9576bb1d612cf8750bf749689b5916287940fc99e1be5451b83d9fb6c4c5d9",
      },
    ],
  },
  {
    family: "Black Ops One",
    category: "Stencil",
    variable: false,
    source: "npm @fontsource/black-ops-one 5.3.0",
    files: [
      {
        url: f4,
        file: "@fontsource/black-ops-one/files/black-ops-one-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "6e4c5eb97c2b5a41ebe33f4462385d551dabef7aa28cae7b3d6b77e63529eee5",
      },
      {
        url: f4x,
        file: "@fontsource/black-ops-one/files/black-ops-one-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "250b26304048adccd1db0acbca72896d6fbc3eec45521ed84bebffa91ba81bdc",
      },
    ],
  },
  {
    family: "Bungee",
    category: "Display",
    variable: false,
    source: "npm @fontsource/bungee 5.3.0",
    files: [
      {
        url: f5,
        file: "@fontsource/bungee/files/bungee-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "126eec706b7931682dbcf6c6efc274132c603f181fbf912678e6cfeb341e721b",
      },
      {
        url: f5x,
        file: "@fontsource/bungee/files/bungee-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "dff060f6e0f1d527570e707f5517a6332033030ea4619f4a86b39e10b66ecb74",
      },
    ],
  },
  {
    family: "Caveat",
    category: "Handwritten",
    variable: true,
    source: "npm @fontsource-variable/caveat 5.3.0",
    files: [
      {
        url: f6,
        file: "@fontsource-variable/caveat/files/caveat-latin-wght-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "891951df5e8b5b0f0bc760d31375405e795c666b5add70437de12d4a6482b33f",
      },
      {
        url: f6x,
        file: "@fontsource-variable/caveat/files/caveat-latin-ext-wght-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "f626b95c1efa95cf6b7c9b043d3bbe8862b6abbe5f55a082102f33f7de2fd4f9",
      },
    ],
  },
  {
    family: "Kalam",
    category: "Handwritten",
    variable: false,
    source: "npm @fontsource/kalam 5.3.0",
    files: [
      {
        url: f7,
        file: "@fontsource/kalam/files/kalam-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "954410601a823f37e219f7930b7446f86afa15621326a7078d56fb9c910135cb",
      },
      {
        url: f7x,
        file: "@fontsource/kalam/files/kalam-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "1099e56781c48f97dc66c8df2039a640ded07742acd4c6f2c9dc6350c3e3f324",
      },
    ],
  },
  {
    family: "Pacifico",
    category: "Script",
    variable: false,
    source: "npm @fontsource/pacifico 5.3.0",
    files: [
      {
        url: f8,
        file: "@fontsource/pacifico/files/pacifico-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "99ec044ad9040a708e38f90ebd5984ca03fc46afeee26d5c77c4769c66ed89e2",
      },
      {
        url: f8x,
        file: "@fontsource/pacifico/files/pacifico-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "0e2fe23a0a87bf572e6463b29ea7782e1898d87d6399698ad9fb40b676e13758",
      },
    ],
  },
  {
    family: "Lobster",
    category: "Script",
    variable: false,
    source: "npm @fontsource/lobster 5.3.0",
    files: [
      {
        url: f9,
        file: "@fontsource/lobster/files/lobster-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "aed68c73817364906ff95d97be87246d106bd38d5e4397e4866ec831ee22f7ba",
      },
      {
        url: f9x,
        file: "@fontsource/lobster/files/lobster-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "51a1f5b28cbdc742ecaeeabf5fed74d0446b0b1cebdd6bbf6cd93ecc36b16629",
      },
    ],
  },
  {
    family: "Dancing Script",
    category: "Script",
    variable: true,
    source: "npm @fontsource-variable/dancing-script 5.3.0",
    files: [
      {
        url: f10,
        file: "@fontsource-variable/dancing-script/files/dancing-script-latin-wght-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "51acdc0e009e1d84cca6b654c4218275d8ee33dd243f3df25f7412a824a78d99",
      },
      {
        url: f10x,
        file: "@fontsource-variable/dancing-script/files/dancing-script-latin-ext-wght-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "35f77ad59c29ee47c90397fc1016a1c75a8313ea5292d64643eeae6a90a75ba2",
      },
    ],
  },
  {
    family: "Righteous",
    category: "Retro",
    variable: false,
    source: "npm @fontsource/righteous 5.3.0",
    files: [
      {
        url: f11,
        file: "@fontsource/righteous/files/righteous-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "17055c538efddf7a754a98bb7db3d15405316dfb4645c287421ed3e7f8769144",
      },
      {
        url: f11x,
        file: "@fontsource/righteous/files/righteous-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "5cdd7df84db547c59608d392341fd82e334e04562c0826ab4451942da40a0c50",
      },
    ],
  },
  {
    family: "Orbitron",
    category: "Technology",
    variable: true,
    source: "npm @fontsource-variable/orbitron 5.3.0",
    files: [
      {
        url: f12,
        file: "@fontsource-variable/orbitron/files/orbitron-latin-wght-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "c25a9f9da5d9f3db1bf2a01474722dc9b377675b7bbab6d0dfda6902794fd1ed",
      },
    ],
  },
  {
    family: "Press Start 2P",
    category: "Gaming",
    variable: false,
    source: "npm @fontsource/press-start-2p 5.3.0",
    files: [
      {
        url: f13,
        file: "@fontsource/press-start-2p/files/press-start-2p-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "afec86997fdaf54af1f59358fa2c1e2a0f1d04146edad18e5cd141d0384a7548",
      },
      {
        url: f13x,
        file: "@fontsource/press-start-2p/files/press-start-2p-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "3c7df3a15e173b8fa04ec9191171e72c314ddbac1b395e2b2e2092bb4f47cc8c",
      },
    ],
  },
  {
    family: "Fredericka the Great",
    category: "Vintage",
    variable: false,
    source: "npm @fontsource/fredericka-the-great 5.3.0",
    files: [
      {
        url: f14,
        file: "@fontsource/fredericka-the-great/files/fredericka-the-great-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "1375ac69dc481d77cd150b7c72029c4e6383c5bd9751ca5b55993b0cccae2eb4",
      },
      {
        url: f14x,
        file: "@fontsource/fredericka-the-great/files/fredericka-the-great-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "998cb0576853b232f002cb7db02489d4529d38a1dca89de1a0c80ea88fb26a83",
      },
    ],
  },
  {
    family: "Special Elite",
    category: "Typewriter",
    variable: false,
    source: "npm @fontsource/special-elite 5.3.0",
    files: [
      {
        url: f15,
        file: "@fontsource/special-elite/files/special-elite-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "770493d84cbb753cd0573d0f014550583138f40469d137e310d239593a1949d8",
      },
      {
        url: f15x,
        file: "@fontsource/special-elite/files/special-elite-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "5ab1c7e4d8574a18090d98e945ebf7489d7120303eab111e0506470e1f82f2df",
      },
    ],
  },
  {
    family: "Amatic SC",
    category: "Handwritten",
    variable: false,
    source: "npm @fontsource/amatic-sc 5.3.0",
    files: [
      {
        url: f16,
        file: "@fontsource/amatic-sc/files/amatic-sc-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "9ee1dd0b37fcea476e4142696cb034a466ad84101dff157b5dde311a02c8c35b",
      },
      {
        url: f16x,
        file: "@fontsource/amatic-sc/files/amatic-sc-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "4ca7885bff93f7348c682bb0f81c954ef881620b1ea79d0edc16c32d56a7d0d9",
      },
    ],
  },
  {
    family: "Creepster",
    category: "Halloween",
    variable: false,
    source: "npm @fontsource/creepster 5.3.0",
    files: [
      {
        url: f17,
        file: "@fontsource/creepster/files/creepster-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "899f0b2dd69f34439731f2726804a9593ba8161294e9b4a1ed4fd9f84e094470",
      },
    ],
  },
  {
    family: "Rye",
    category: "Western",
    variable: false,
    source: "npm @fontsource/rye 5.3.0",
    files: [
      {
        url: f18,
        file: "@fontsource/rye/files/rye-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "00de26ff9e435fb8f9e3ad15877f9deb4b70f3945ae0abcf7f0ed278d593014b",
      },
      {
        url: f18x,
        file: "@fontsource/rye/files/rye-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "72b10a4372e2d168d4de3ed9d3ed2b7f37b29c643353faf86da3b098e4c75ed8",
      },
    ],
  },
  {
    family: "Graduate",
    category: "College",
    variable: false,
    source: "npm @fontsource/graduate 5.3.0",
    files: [
      {
        url: f19,
        file: "@fontsource/graduate/files/graduate-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "be007a2cb32338395f23479de12114f74e3a2184aec585fd195514fb515a24cd",
      },
    ],
  },
  {
    family: "Chewy",
    category: "Kids",
    variable: false,
    source: "npm @fontsource/chewy 5.3.0",
    files: [
      {
        url: f20,
        file: "@fontsource/chewy/files/chewy-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "5fb894030e4ade4d9f76ede985bc96d468bcb923fcd4b908a5d8e38178819dc4",
      },
    ],
  },
  {
    family: "Luckiest Guy",
    category: "Comic",
    variable: false,
    source: "npm @fontsource/luckiest-guy 5.3.0",
    files: [
      {
        url: f21,
        file: "@fontsource/luckiest-guy/files/luckiest-guy-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "3877b522181765adf66ba89bd68d288ecb9f2483b441baab3424646b0c7aaa0a",
      },
      {
        url: f21x,
        file: "@fontsource/luckiest-guy/files/luckiest-guy-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "1fbdf1d552eaa1c0c01788630cacb64a3d072beda38e9e7c8d730ad8eb54bfdb",
      },
    ],
  },
  {
    family: "Alfa Slab One",
    category: "Slab",
    variable: false,
    source: "npm @fontsource/alfa-slab-one 5.3.0",
    files: [
      {
        url: f22,
        file: "@fontsource/alfa-slab-one/files/alfa-slab-one-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "48a110c7fda81f9921a6437e1a813dcea56df5a9f52f778c7b2f2151e36e4f2c",
      },
      {
        url: f22x,
        file: "@fontsource/alfa-slab-one/files/alfa-slab-one-latin-ext-400-normal.woff2",
        unicodeRange:
          "U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
        sha256: "7b891f87cdd8387776924bc9c30cdc8e7cfe5e97161f54e89a6a710961ca6110",
      },
    ],
  },
  {
    family: "Satisfy",
    category: "Script",
    variable: false,
    source: "npm @fontsource/satisfy 5.3.0",
    files: [
      {
        url: f23,
        file: "@fontsource/satisfy/files/satisfy-latin-400-normal.woff2",
        unicodeRange:
          "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
        sha256: "efed75fb59ebfac3006c1a815cef791a300d1a4f7e75b0bf0654fa4f6884098e",
      },
    ],
  },
];
