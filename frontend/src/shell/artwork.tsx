// Drawings of the shell: the logo (an asset of its own) and the drop card's
// landscape, drawn as inline SVG, which the page's policy allows.
import logoUrl from "../assets/logo.png";

export function Logo() {
  return <img className="logo" src={logoUrl} width={34} height={34} alt="" />;
}

export function Landscape() {
  return (
    <svg className="landscape" viewBox="0 0 700 160" preserveAspectRatio="xMidYMax slice" aria-hidden="true">
      <path className="ridge far" d="M0 110 L90 52 L150 88 L240 30 L330 92 L410 48 L500 96 L600 40 L700 86 V160 H0Z" />
      <path className="snow" d="M240 30 L262 44 L250 42 L240 50 L228 44 L218 45Z M600 40 L620 53 L608 51 L598 58 L588 52Z" />
      <path className="ridge mid" d="M0 130 L110 80 L200 120 L300 74 L420 126 L540 82 L700 122 V160 H0Z" />
      <path className="ridge near" d="M0 146 L140 112 L280 144 L420 116 L560 146 L700 120 V160 H0Z" />
      {[60, 84, 470, 492, 640].map((x, index) => (
        <path key={index} className="pine" d={`M${x} ${150 - (index % 2) * 6} l8 -22 l8 22z`} />
      ))}
    </svg>
  );
}
