import { createRoot } from 'react-dom/client';
import './shared/tokens.css';
import './main.css';
import { App } from './App';
import { installDragRegion } from './shared/bridge';
import { loadPinyin } from './pinyin';

installDragRegion();
const root = document.getElementById('app');
if (root) createRoot(root).render(<App services={{ loadPinyin }} />);
