import { createRoot } from 'react-dom/client';
import './theme/tokens.css';
import './theme/main.css';
import { App } from './App';
import { installDragRegion } from './api/shell';
import { loadPinyin } from './lib/pinyin';

installDragRegion();
const root = document.getElementById('app');
if (root) createRoot(root).render(<App services={{ loadPinyin }} />);
