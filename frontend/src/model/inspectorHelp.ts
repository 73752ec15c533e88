// What the "?" of each inspector section explains: per control, what it does and why it matters.
// Sections without an entry here show no "?".
export type HelpEntry = { name: string; what: string; why: string };

const h = (name: string, what: string, why: string): HelpEntry => ({ name, what, why });

export const inspectorHelp: Readonly<Record<string, readonly HelpEntry[]>> = {
  Presets: [
    h(
      "Save current",
      "Stores the current job settings under a name.",
      "A repeat order gets the same result without setting every control again.",
    ),
    h(
      "Import",
      "Reads a preset file another Quorvex saved.",
      "Shops share proven settings between machines and colleagues.",
    ),
    h(
      "Lock",
      "Stops a preset from being changed or deleted.",
      "Settings a customer approved stay exactly as they were approved.",
    ),
  ],
  Printer: [
    h(
      "Profile",
      "Chooses the printer profile the job is prepared for.",
      "Resolution, ink channels and limits come from it, so the output fits the machine.",
    ),
    h(
      "Bed size",
      "Shows the printable area of the chosen printer.",
      "Artwork placed beyond it would be cut off.",
    ),
    h(
      "Ink channels",
      "Lists which ink sits in which channel of the printer.",
      "The separation writes each plane to the channel that holds its ink.",
    ),
    h(
      "Platen",
      "Chooses the platen the garment is loaded on.",
      "Placement and margins are measured on that platen.",
    ),
  ],
  Placement: [
    h(
      "Placement presets",
      "Puts the artwork at a standard spot such as centre chest or full back.",
      "Standard spots print the same on every garment of an order.",
    ),
    h(
      "Describe placement",
      'Sets the position from a sentence such as "3 inches below the collar".',
      "It matches how customers and order sheets state where a print goes.",
    ),
  ],
  "Size & position": [
    h(
      "W / H",
      "Sets the printed width and height.",
      "The physical size decides the print's resolution and its ink use.",
    ),
    h("Link", "Keeps width and height in proportion.", "Without it the artwork would stretch."),
    h(
      "X / Y",
      "Moves the artwork from the printable area's top left corner.",
      "Exact numbers repeat a placement across a run.",
    ),
    h(
      "Rotation",
      "Turns the artwork on the platen.",
      "Some garments load at an angle or need a tilted design.",
    ),
    h("Mirror", "Flips the artwork left to right.", "Transfers and some substrates are printed reversed."),
  ],
  Garment: [
    h("Type", "Chooses the kind of garment.", "It sets the sizes offered and the size grading used."),
    h(
      "Color",
      "Sets the garment colour.",
      "Dark garments need a white underbase; light ones usually do not.",
    ),
    h("Size", "Sets the garment size.", "With size grading on, the design is rescaled for the size."),
    h("Quality", "Chooses the print quality.", "Higher qualities print finer and slower and use more ink."),
    h(
      "Ink density",
      "Scales how much colour ink is laid down.",
      "Too little looks faded; too much bleeds and cures badly.",
    ),
  ],
  Substrate: [
    h("Substrate", "Chooses the material printed on.", "Its ink limits and handling rules shape the output."),
  ],
  "Color Management": [
    h(
      "CMYK profile",
      "Chooses the ICC profile that converts colour for this printer and ink.",
      "The right profile makes printed colour match the screen.",
    ),
    h(
      "Rendering intent",
      "Chooses how colours outside the printer's range are brought in.",
      "Perceptual keeps smooth gradients; colorimetric keeps exact in-range colours.",
    ),
    h("Total ink limit", "Caps the sum of all inks at any point.", "Too much ink will not cure and bleeds."),
    h(
      "Channel limits",
      "Caps each ink channel on its own.",
      "One strong ink can flood a fabric even when the total is within the limit.",
    ),
  ],
  "White Ink Underbase": [
    h(
      "Enabled",
      "Prints a white layer under the colour.",
      "On dark garments colour without white looks dull and dark.",
    ),
    h(
      "White layers",
      "Sets how many white passes are printed.",
      "More passes give a brighter white at the cost of ink and time.",
    ),
    h(
      "Density / Max white",
      "Sets how much white is laid down at most.",
      "It balances brightness against hand feel and cure time.",
    ),
    h(
      "Threshold",
      "Sets the transparency below which no white is printed.",
      "Faint edges and shadows get no white that would show.",
    ),
    h(
      "Min white",
      "Sets the least white under any printed colour.",
      "Light colours still get enough white to show on dark fabric.",
    ),
    h("Gamma", "Shapes how white follows the artwork's tones.", "It decides how much white midtones get."),
    h(
      "Choke",
      "Pulls the white in from the artwork's edge.",
      "White that reaches the edge would show as a halo.",
    ),
    h(
      "Spread",
      "Pushes the white out beyond the artwork's edge.",
      "It covers small registration errors between white and colour.",
    ),
    h(
      "Transparency compensation",
      "Adds white where the artwork is semi-transparent.",
      "Soft edges keep their brightness on dark garments.",
    ),
    h(
      "Highlight white / Black knockout",
      "Adds white in highlights; leaves out white under pure black.",
      "Highlights pop, and black uses the garment's own colour without wasting white.",
    ),
  ],
  "DTF Film": [
    h(
      "Quality",
      "Chooses the film print quality.",
      "Finer qualities print slower and use more ink and powder.",
    ),
    h(
      "Open Gang Sheet Builder",
      "Opens the builder that arranges several designs on one film sheet.",
      "Filling a sheet saves film and press time.",
    ),
  ],
  "UV Substrate": [
    h("Substrate", "Chooses the rigid material printed on.", "Adhesion and ink limits differ by material."),
    h("Object height", "Sets how tall the object is.", "The print head must clear it."),
    h("Quality", "Chooses the print quality.", "Higher qualities print finer and slower."),
    h(
      "Layer order",
      "White is printed first, then colour; the order is fixed and has no control. UNVERIFIED.",
      "Colour on top of white is what this build prepares; other orders have not been checked on a machine.",
    ),
  ],
  Advanced: [
    h(
      "Job draft JSON",
      "Shows the job as it would be sent to the back end.",
      "Support can see exactly which settings a job carries.",
    ),
    h(
      "Simulator scenario",
      "Chooses how the printer simulator behaves.",
      "Failures can be rehearsed without a real printer.",
    ),
  ],
};
