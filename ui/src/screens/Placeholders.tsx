// Screens that later builds fill in: each shows its title and what it will hold, inside the
// real shell, so navigation and layout can be used and tested now.
import { Icon, type IconName } from '../components/icons';

export function Placeholder({ icon, title, text }: { icon: IconName; title: string; text: string }) {
  return (
    <div class="placeholder">
      <span class="icon-tile" style={{ marginBottom: 'var(--space-3)' }}>
        <Icon name={icon} size={22} />
      </span>
      <h2>{title}</h2>
      <p>{text}</p>
      <p class="small" style={{ marginTop: 'var(--space-2)' }}>
        Not available in this build yet.
      </p>
    </div>
  );
}

export function StatsScreen() {
  return (
    <div>
      <div class="page-head">
        <div>
          <h1 class="page-title">Your travels</h1>
          <p>Every trip you have taken, in figures and on the map.</p>
        </div>
      </div>
      <Placeholder icon="chart" title="Your travels" text="Countries, places, nights away and spending across all your trips." />
    </div>
  );
}

export function TemplatesScreen() {
  return (
    <div>
      <div class="page-head">
        <div>
          <h1 class="page-title">Templates</h1>
          <p>Checklists you can add to any trip.</p>
        </div>
      </div>
      <Placeholder icon="list" title="Checklist templates" text="Packing and to-do lists to start every trip from." />
    </div>
  );
}
